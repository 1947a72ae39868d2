<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>QApplication</name>
    <message>
        <source>Раздел книги не найден!</source>
        <translation>Book section not found!</translation>
    </message>
    <message>
        <source>Раздел книги не найден!(0x87968545)</source>
        <translation>Book section not found!(0x87968545)</translation>
    </message>
</context>
<context>
    <name>QCoreApplication</name>
    <message>
        <source>Английский</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Русский</source>
        <translation>Russian</translation>
    </message>
    <message>
        <source>Санскрит</source>
        <translation>Sanskrit</translation>
    </message>
    <message>
        <source>Соединение с базой данных не установлено!</source>
        <translation>No connection to the database!</translation>
    </message>
    <message>
        <source>%1: %2
Последний запрос: %3</source>
        <translation>%1: %2
Last query: %3</translation>
    </message>
    <message>
        <source>Ошибка базы данных</source>
        <translation>Database error</translation>
    </message>
</context>
</TS>
