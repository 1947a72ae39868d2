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
<context>
    <name>FTSearchPageStatus</name>
    <message>
        <source>Поиск остановлен</source>
        <translation>Search stopped</translation>
    </message>
</context>
<context>
    <name>FTSearchThreadImpl</name>
    <message numerus="yes">
        <source>Поиск шёл дольше %n с и был остановлен. Показано найденное до остановки; уточните запрос, чтобы найти всё.</source>
        <translation>
            <numerusform>The search ran longer than %n second and was stopped. Shown is what it found until then; narrow the query to find everything.</numerusform>
            <numerusform>The search ran longer than %n seconds and was stopped. Shown is what it found until then; narrow the query to find everything.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>HTMLCreator</name>
    <message>
        <source>Найдено пар: %1. Показаны первые %2; уточните запрос, чтобы увидеть остальные.</source>
        <translation>Pairs found: %1. The first %2 are shown; narrow the query to see the others.</translation>
    </message>
    <message>
        <source>Поиск шёл слишком долго и был остановлен: показано найденное до остановки. Уточните запрос.</source>
        <translation>The search took too long and was stopped: shown is what it found until then. Narrow the query.</translation>
    </message>
</context>
<context>
    <name>SpanQueries</name>
    <message>
        <source>Запрос слишком широкий: с его префиксами и масками совпадает больше %1 слов. Добавьте буквы перед «*» или «?».</source>
        <translation>Query too broad: more than %1 words match its prefixes and wildcards. Add letters before “*” or “?”.</translation>
    </message>
</context>
</TS>
