<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="ru_RU">
<context>
    <name>QApplication</name>
    <message>
        <source>Раздел книги не найден!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Раздел книги не найден!(0x87968545)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QCoreApplication</name>
    <message>
        <source>Английский</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Русский</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Санскрит</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Соединение с базой данных не установлено!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2
Последний запрос: %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ошибка базы данных</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
