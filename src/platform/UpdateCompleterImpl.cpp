/*
 * Brings a library up to the newest numbered step, with one number in its settings as the record
 * of progress. isNeed() decides from that number and from whether the library is empty; complete()
 * reads the number again on its own connection, runs the steps after it and writes the new number
 * last.
 */
#include "platform/UpdateCompleterImpl.h"

#include "core/Exception.h"
#include "database/KestrovaDB.h"

#include <QVariant>

#include <exception>

namespace {

const QString g_versionKey = QStringLiteral("UpdateCompleterVersion");

} // namespace

UpdateCompleterImpl::~UpdateCompleterImpl() = default;

unsigned int UpdateCompleterImpl::version(const std::shared_ptr<KestrovaDB> &db)
{
    const QVariant stored = db->getSettingsValue(g_versionKey, QVariant());
    if (stored.isNull())
        return 0;
    // Read as text: a number cast straight to unsigned would turn a negative one into a large step.
    const QString text = stored.toString().trimmed();
    bool ok = false;
    // Negative, fractional and empty texts all fail here: "-1" leaves ok false instead of wrapping
    // to a huge step.
    const unsigned int value = text.toUInt(&ok, 10);
    if (!ok)
        throw Exception(QStringLiteral("%1 is not a step number: \"%2\"").arg(g_versionKey, text.left(40)));
    return value;
}

void UpdateCompleterImpl::setVersion(const std::shared_ptr<KestrovaDB> &db, unsigned int version)
{
    db->setSettingsValue(g_versionKey, QVariant::fromValue<qulonglong>(version));
}

bool UpdateCompleterImpl::isNeed(const std::shared_ptr<KestrovaDB> &db)
{
    try {
        if (version(db) != 0)
            return false;
        if (db->isEmpty()) {
            qDebug("UpdateCompleter: First start");
            setVersion(db, lastStep);
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        qWarning("UpdateCompleter::isNeed: %s", e.what());
        return false;
    }
}

void UpdateCompleterImpl::complete()
{
    try {
        m_db = KestrovaDB::getThreadDB();
        const unsigned int stored = version(m_db);
        unsigned int first = 0;
        if (stored != 0) {
            first = stored + 1;
            qInfo("UpdateCompleterImpl: Update from %u to %u", stored, first);
            // The largest unsigned value plus one wraps to 0; without this check the loop would
            // start from 0 and run every step again.
            if (first == 0)
                throw Exception("ERROR 0x54259632");
        } else if (m_db->isEmpty()) {
            qWarning("UpdateCompleterImpl: ERROR 0x84561478");
            // Puts the start past the end: with lastStep 1 it is 2, so the loop is skipped and
            // only the number gets written.
            first = lastStep + 1;
        } else {
            qInfo("UpdateCompleterImpl: First start on old database");
            first = 1;
        }
        qDebug("UpdateCompleter: Processing %u/%u", first, lastStep);
        for (unsigned int step = first; step <= lastStep; ++step)
            runStep(step);
        qDebug("UpdateCompleterImpl: finished");
        // Reached only when no step threw. After a failure the old number stays and the next run
        // begins at the same step, so a step must bear being repeated.
        setVersion(m_db, lastStep);
        emit finished();
    } catch (const Exception &e) {
        qWarning("UpdateCompleterImpl: Error: %s", e.what());
        emit failed(QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        qWarning("UpdateCompleterImpl: Error: %s", e.what());
        emit failed(QString::fromUtf8(e.what()));
    } catch (...) {
        qWarning("UpdateCompleterImpl: Unknown error");
        emit failed(tr("Неизвестная ошибка"));
    }
}

void UpdateCompleterImpl::runStep(unsigned int step)
{
    switch (step) {
    case 1:
        // Texts an older program normalised differently would no longer be found by the catalogue searches.
        m_db->fixNormalixedTexts();
        break;
    // A number without a case does nothing but is still recorded as done, so a new step needs its
    // case here together with the raised lastStep.
    default:
        break;
    }
}
