#pragma once

#include <QObject>

class Kestrova;

// The account check after a sign-in: asks the web service for the signed-in user and tells whether the
// opened library may stay open. Deletes itself when it has finished.
class Initializer : public QObject
{
    Q_OBJECT

public:
    Initializer(bool loadUser, Kestrova *app);

    bool isFinished() const { return m_isFinished; }

signals:
    void finished(bool accountMatches);

private slots:
    void apiReceived(int id);

private:
    void finish();

    Kestrova *m_app;
    bool m_isFinished = false;
    bool m_accountMatches = true;
    int m_requestId = 0;
};
