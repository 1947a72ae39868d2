<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="ru_RU">
<context>
    <name>About</name>
    <message>
        <source>О программе Kestrova</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Электронная библиотека книг на русском, английском и санскрите</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Обучение работе с программой</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Над программой работали:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>команда разработчиков Kestrova, редакторы и переводчики библиотеки, а также все, кто присылал замечания и проверял новые версии.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Версия %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>BookCatalog</name>
    <message>
        <source>Санскритские словари</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Избранное</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Книги на английском</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Книги на русском</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Книги на санскрите</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>СЛОВАРИ</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>НАЗВАНИЯ</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>КНИГИ RU</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>КНИГИ EN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ВСЕ</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>КАТЕГОРИИ</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>АВТОРЫ</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Поиск по каталогу</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>BookInfo</name>
    <message>
        <source>Авторы:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Автор:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Комментарий: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Книга в категориях:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ReadingModeButton</name>
    <message>
        <source>Выйти из режима чтения</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Перейти в режим чтения</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>BooksSearchResultsModel</name>
    <message>
        <source>Ошибка при загрузке результатов поиска: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CatalogHelper</name>
    <message>
        <source>Неизвестный язык</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось обновить каталог</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось обновить каталог: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CatalogResultsView</name>
    <message>
        <source>Источников:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Найдено:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Книг:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Выбрать область поиска в каталоге</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Вернуться к каталогу</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CatalogTreeButtons</name>
    <message>
        <source>Выбрать все</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сбросить</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Свернуть все ветки</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Развернуть</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ColorModeControl</name>
    <message>
        <source>Цветовой режим:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ContentSettings</name>
    <message>
        <source>Показывать:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Санскрит</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Диакритика</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Пословный перевод</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Перевод</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Комментарий</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ContentSettingsButton</name>
    <message>
        <source>Настройки текста</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ContentView</name>
    <message>
        <source>Не удалось открыть перевод книги.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось открыть страницу.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ConverterPageStatus</name>
    <message>
        <source>Конвертер</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Кодировка %1 не поддерживается (ERROR 0x18741575)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Преобразование не поддерживается</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DatabaseUpdateDlg</name>
    <message>
        <source>Обновление справочников</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Загрузка архива библиотеки</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Проверка архива библиотеки</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Установка книг из архива</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Загрузка книг</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Загрузка словарей</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Установка словарей</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Завершение обновления базы</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ошибка загрузки</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Прервано</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Загружено: %1 из %2 МБ (%3%)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Проверено книг: %1 из %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ход загрузки: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> из </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Прервать</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Подождите</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Неизвестный статус</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Обновление базы</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DatabaseUpdater</name>
    <message>
        <source>Эта база обновляется через подготовленные архивы. Старый загрузчик отключён.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DatabaseUpdaterPrivate</name>
    <message>
        <source>Сервер временно ограничил частоту загрузки. Повторим запрос через %1 с.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сервер отклонил доступ к книге %1. Проверяем авторизацию и повторяем запрос.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Книга %1 пока недоступна на сервере. Повторяем запрос.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сервер ответил ошибкой HTTP %1 при загрузке книги %2. Повторяем запрос.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сервер ответил HTTP %1 при загрузке книги %2. Повторяем запрос.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сервер закрыл соединение при загрузке книги %1. Переподключаемся и повторяем запрос.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось найти сервер библиотеки при загрузке книги %1. Повторяем запрос.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Соединение с сервером нестабильно при загрузке книги %1. Повторяем запрос.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Соединение при загрузке книги %1 было прервано. Повторяем запрос.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось получить книгу %1: сетевая ошибка %2. Повторяем запрос.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось получить или обработать данные книги %1. Повторяем загрузку.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Книга %1 не загружена после нескольких попыток. Остальные книги сохраняются. </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось загрузить %1 книг. Остальные книги сохранены. Повторите обновление.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Недостаточно места на диске: загруженные книги не удаётся сохранить. Освободите место и повторите обновление; уже сохранённые книги останутся.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось проверить архив библиотеки. Повторите обновление.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Обновление базы прервано</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ошибка проверки или установки книги из архива. Загрузка базы не завершена.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось открыть базу данных!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ошибка инициализации индексации!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Произошла ошибка, повторная попытка...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось загрузить справочники!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Произошла ошибка при загрузке книг!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось загрузить словари!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось установить словари!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось завершить обновление базы!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Произошла ошибка при загрузке книг(0x45F7641A)!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Произошла ошибка при загрузке книг(2)!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Произошла ошибка при загрузке книг(3)!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сервер библиотеки временно недоступен (HTTP %1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сервер библиотеки отклонил соединение.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Соединение с сервером библиотеки оборвалось.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось найти сервер библиотеки. Проверьте подключение к интернету и DNS.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сервер библиотеки не ответил вовремя. Возможны проблемы с соединением или нагрузкой сервера.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось связаться с сервером библиотеки (сетевая ошибка %1). Проверьте подключение к интернету.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Повторное подключение через %1 с — попытка %2 из 10. Уже загруженные книги сохраняются.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось продолжить загрузку после 10 попыток. Загруженные книги и очередь оставшихся сохранены. Восстановите соединение и повторите обновление, чтобы продолжить загрузку.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DebugHelper</name>
    <message>
        <source>Выберите архив книги</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DebugWindow</name>
    <message>
        <source>База книг</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Избранное</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Окно для отладки</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Для запуска JS скрипта(%1) в текущей вкладке нажмите F2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Удалить все книги</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Добавить книгу</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Папка для сохранения скачанных архивов книг:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Авто синхронизация</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DeleteButton</name>
    <message>
        <source>Удалить</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FTSearchLogic</name>
    <message>
        <source>Ничего не найдено!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FTSearchPageStatus</name>
    <message>
        <source>Поиск</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> - Поиск</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Поиск остановлен</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ошибка при поиске</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Библиотека изменилась или недоступна. Повторите поиск после обновления.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FTSearchThreadImpl</name>
    <message>
        <source>Ошибка в синтаксисе запроса: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Поиск шёл дольше %1 с и был остановлен. Показано найденное до остановки; уточните запрос, чтобы найти всё.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FavoriteDlg</name>
    <message>
        <source>Нужно указать заголовок для избранного!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не выбрана папка для избранного!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Редактировать избранное</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Добавить в избранное</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Название</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Закладка с таким именем уже существует.
Советуем использовать уникальные имена</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Вставить название</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Заметка</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Папка</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сохранить</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FavoriteHelper</name>
    <message>
        <source>Не удалось создать закладку</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Папка избранного не найдена</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FavoriteLogic</name>
    <message>
        <source>Не удалось загрузить избранное: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось обновить избранное: </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FavoriteNotePopup</name>
    <message>
        <source>Редактировать</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Вы действительно хотите удалить избранное?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Да</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Нет</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FavoritesByBooksModel</name>
    <message>
        <source>Ошибка при обновление каталога избранного: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FavoritesCatalogModel</name>
    <message>
        <source>Всё избранное</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FavoritesCatalogTree</name>
    <message>
        <source>Новая папка</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Переименовать</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Вы действительно хотите удалить папку и всё содержимое?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Да</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Нет</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FavoritesDlgCatalogModel</name>
    <message>
        <source>Ошибка при загрузке каталога избранного: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось создать папку: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось удалить папку: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Произошла ошибка: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось переименовать папку: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Создать папку</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Всё избранное</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FavoritesExportDlg</name>
    <message>
        <source>Экспорт избранного</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Да</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Вы хотите экспортировать всё избранное?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Вы хотите экпортировать папку &quot;%1&quot;?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Вы хотите экпортировать всё избранное из книги &quot;%1&quot;?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Вы хотите экспортировать избранное?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Всего элементов: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Выберите файл для сохранения</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova избранное (*.kbm)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FavoritesImportDlg</name>
    <message>
        <source>Не выбрана папка для избранного!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Импорт избранного</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Выберите папку для импорта</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Импорт</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FavoritesImportSelectFileDlg</name>
    <message>
        <source>Импорт избранного</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Для импорта &quot;избранного&quot; другого пользователя выберите переданный вам файл</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Выбрать файл</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Выберите файл</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova избранное (*.kbm)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FavoritesImporter</name>
    <message>
        <source>Файл повреждён: uuid папок дублируются</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Файл повреждён: parentUuid не существует</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Файл повреждён: папки образуют цикл</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Файл повреждён: folderUuid не существует</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>нужная книга отсутствует или её содержимое было изменено!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>нужная книга отсутствует!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>содержимое книги было изменено!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось импортировать избранное: </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FavoritesPageItemMenu</name>
    <message>
        <source>Скопировать в буфер обмена</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Редактировать</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Переименовать</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Экспорт</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Удалить папку и всё содержимое?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Удалить избранное этой книги?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Удалить избранное?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Введите новое название:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Да</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Нет</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FavoritesPageStatus</name>
    <message>
        <source>Избранное</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ошибка при поиске</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Заметка:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FavoritesSyncManager</name>
    <message>
        <source>Не удалось проверить статус синхронизации избранного</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось синхронизировать избранное!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FilterSearchThreadImpl</name>
    <message>
        <source>Не удалось открыть базу данных! Поиск может не работать!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>База данных не открыта!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ошибка при поиске</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>GlossaryPageStatus</name>
    <message>
        <source> словарь</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Словарь</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>GlossarySearchPageStatus</name>
    <message>
        <source> - Поиск</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Поиск</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HTMLCreator</name>
    <message>
        <source>рус</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Новая вкладка</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Воспользуйтесь поиском </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(сверху)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>или откройте любую книгу из каталога</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(слева)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Читать</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Связанные книги</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Смотреть весь список</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Свернуть</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Выходные данные</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Книги:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Книги</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Комментарии</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IAST</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Balaram</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velthius</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>HK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cyrillic (Russian)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cyrillic IAST (Russian)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cyrillic (Ukrainian)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Конвертер</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Введите текст в поле или </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> вставьте из буфера обмена</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Использовать &quot;ṃ&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Копировать текст</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Избранное</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Экспорт</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Импорт</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n элемент</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n элемента</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Повреждено</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Заметка</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Книги: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>На английском: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>На русском: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>На санскрите: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>На английском</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>На русском</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>На санскрите</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Связи:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Этот стих в других книгах</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Неизвестный язык</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сортировать по:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>релевантности</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>каталогу</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>совпадениям</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Найдено пар: %1. Показаны первые %2; уточните запрос, чтобы увидеть остальные.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Поиск шёл слишком долго и был остановлен: показано найденное до остановки. Уточните запрос.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ничего не найдено!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Слово не найдено!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Слово найдено в категориях:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Название:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Оригинальное название:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Автор:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Авторы:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Комментатор:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Комментаторы:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Язык перевода:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Издательство:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Год издания:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ISBN:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Количество страниц:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Тираж:</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n определение</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>На английском:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>На русском:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>На санскрите:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Неизвестный язык:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Показать на английском языке</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Показать на русском языке</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Header</name>
    <message>
        <source>AI-чат</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HistoryButton</name>
    <message>
        <source>История</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HistoryPopup</name>
    <message>
        <source>История поиска</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Очистить</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>IndexWriterThread</name>
    <message>
        <source>Не удалось открыть поисковый индекс библиотеки, и приложение будет закрыто. Данные сохранены. Ошибка: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>IndexWriterThreadImpl</name>
    <message>
        <source>Требуется переиндексация!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>IndexingDlg</name>
    <message>
        <source>Индексация</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Завершение индексации</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Прогресс: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>InfoButton</name>
    <message>
        <source>О книге</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>InputTextDialog</name>
    <message>
        <source>Отмена</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ок</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>JobSearchPageStatus</name>
    <message>
        <source>Ошибка при поиске</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Kestrova</name>
    <message>
        <source>Приложение уже запущено!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось открыть библиотеку аккаунта. Данные сохранены; закройте и повторно откройте приложение.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Библиотека «%1», оставшаяся от прежней версии программы, повреждена и не читается. Файл оставлен на месте.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Файл библиотеки повреждён и не читается. Он сохранён как «%1»; библиотека будет загружена заново. Избранное, которое не успело синхронизироваться с аккаунтом, осталось только в сохранённом файле.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось открыть сохранённую библиотеку. Данные сохранены; закройте приложение и повторите запуск.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сохранённая сессия принадлежит другому аккаунту. Книги не удалены. Закройте приложение и войдите снова.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Нечего экспортировать!</source>
        <comment>FavoritesExporter</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Экспорт завершён!</source>
        <comment>FavoritesExporter</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Экспортировано элементов: %1</source>
        <comment>FavoritesExporter</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Неверный формат файла избранного(0xF4512474)</source>
        <comment>FavoritesImportData</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Неверный формат файла избранного(0xF4512480)</source>
        <comment>FavoritesImportData</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Неверный формат файла избранного(0xF4510074)</source>
        <comment>FavoritesImportData</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Неверный формат файла избранного(0xF4512483)</source>
        <comment>FavoritesImportData</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Неверный формат файла избранного(0xF4512473)</source>
        <comment>FavoritesImportData</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Неверный формат файла избранного(0xF4512476)</source>
        <comment>FavoritesImportData</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось открыть файл &quot;%1&quot; для записи. Ошибка: %2</source>
        <comment>FavoritesImportData</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось записать файл &quot;%1&quot;. Ошибка: %2</source>
        <comment>FavoritesImportData</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось открыть файл &quot;%1&quot;. Ошибка: %2</source>
        <comment>FavoritesImportData</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>это не обычный файл</source>
        <comment>FavoritesImportData</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>файл больше 64 МиБ</source>
        <comment>FavoritesImportData</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось распарсить файл &quot;%1&quot;. Ошибка: %2</source>
        <comment>FavoritesImportData</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Неверный формат файла избранного</source>
        <comment>FavoritesImportData</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Неверный формат файла избранного(0xF4512471)</source>
        <comment>FavoritesImportData</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Неверный формат файла избранного(0xF4512472)</source>
        <comment>FavoritesImportData</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Раздел книги не найден! (ERROR 0xE7841469)</source>
        <comment>FavoritesValidator</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Невозможно создать избранное для этого раздела книги!</source>
        <comment>FavoritesValidator</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Таблица в JSON файле повреждена!</source>
        <comment>JsonTableSaver</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Столбец &quot;%1&quot; c типом &quot;%2&quot; не найден в таблице!</source>
        <comment>JsonTableSaver</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Столбец &quot;%1&quot; c типом &quot;%2&quot; уже существует!</source>
        <comment>JsonTableSaver</comment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KestrovaWebView</name>
    <message>
        <source>Процесс, показывавший страницу, завершился.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KsFileDialog</name>
    <message>
        <source>Сохранить</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Открыть</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Нельзя сохранить в &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Файл &quot;%1&quot; не найден</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сохранить файл</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Открыть файл</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Вверх</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Папка</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Папка &quot;%1&quot; не найдена</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Здесь нет подходящих файлов</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Имя файла:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Имя файла</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Тип файла:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LeftMenu</name>
    <message>
        <source>AI-чат</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Конвертер кодировок</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Санскритские словари</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Каталог английских книг</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Избранное</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Каталог русских книг</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Каталог книг на санскрите</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Поиск в пословном переводе</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LibraryBundleDownload</name>
    <message>
        <source>Загрузка архива уже выполняется.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Недопустимый адрес сервера или отсутствует авторизация.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Слишком большой список книг.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось получить архив библиотеки (HTTP %1). Повторите загрузку.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сервер вернул некорректный список книг.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось создать папку загрузки.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Недопустимый файл загрузки.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось открыть файл загрузки.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось очистить повреждённый файл загрузки.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось продолжить запись архива.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось перезапустить загрузку.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сервер вернул неверный диапазон архива.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ошибка загрузки архива (HTTP %1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Размер ответа не совпадает с архивом.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ошибка записи или неверный размер архива.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Контрольная сумма архива не совпала. Повторите загрузку.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Загрузка прервана. Скачанная часть сохранена для повторной попытки.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LinkedBooks</name>
    <message>
        <source>Текст </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> в других книгах</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>рус</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LoadFailurePanel</name>
    <message>
        <source>Повторить</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Назад</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Login</name>
    <message>
        <source>Укажите корректные данные</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось получить ответ сервера</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Вход в систему</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E-mail адрес</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Поле E-Mail адрес обязательно для заполнения.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Пароль</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Забыли пароль?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Поле Пароль обязательно для заполнения.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Запомнить меня</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Войти</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Регистрация</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Политика конфиденциальности</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Пользовательское соглашение</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Неверный e-mail или пароль</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Слишком много попыток входа. Повторите позже.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Logout</name>
    <message>
        <source>Выйти</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Несинхронизированное избранное останется на этом устройстве и синхронизируется при следующем входе в тот же аккаунт.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Выйти из аккаунта? Скачанные книги и избранное сохранятся.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MessageBoxDlg</name>
    <message>
        <source>Ок</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MessagePopup</name>
    <message>
        <source>Закрыть</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Копировать</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NewTabStatus</name>
    <message>
        <source>Новая вкладка</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>OpenBookStatus</name>
    <message>
        <source>Источник: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>В обновлённой книге нет разделов.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось обновить открытую книгу. Откройте её повторно.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>OpenNewTabMenu</name>
    <message>
        <source>Открыть в новой вкладке</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PersonalData</name>
    <message>
        <source>Духовное имя:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Имя:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Фамилия:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Изменить личные данные</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Е-mail адрес</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Изменить</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Изменить пароль</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PreparedLibraryUpdateDlg</name>
    <message>
        <source>Проверка обновлений</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Загрузка архива библиотеки</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Подготовка обновления</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Отмена операции</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Загрузка прервана</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Доступно обновление библиотеки</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Установлена актуальная библиотека</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Обновление подготовлено</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось подготовить обновление</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Обновление библиотеки</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Загружено: %1 из %2 МБ</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>База ещё не переключена. Закройте приложение этой кнопкой и откройте снова: обновление будет проверено и установлено перед чтением.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Можно продолжать чтение и поиск. Закрытие этого окна не отменяет загрузку. Текущая база сохранена.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Закрыть окно</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Прервать загрузку</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Скачать обновление</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Повторить</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Закрыть для установки</source>
        <translation type="unfinished"></translation>
    </message>
</context>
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
    <message>
        <source>Не удалось загрузить избранное.
Если проблема повторится, то попробуйте удалить избранное для этой книги.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Книга не найдена!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Раздел книги не найден!(0x89742577)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Раздел книги не найден!(0x89742575)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Книга не найдена!(0x89742579)</source>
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
    <message>
        <source>Не удалось открыть базу данных! Поиск может не работать!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Книга недоступна в текущей библиотеке.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Книга не открыта!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Раздел книги не найдена</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QuestionDlg</name>
    <message>
        <source>Отмена</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ок</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ScaleControl</name>
    <message>
        <source>Масштаб:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SearchControl</name>
    <message>
        <source>Выберите хотя бы одну книгу, секцию, категорию или словарь для поиска.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Каталог</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Русский</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Английский</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Область поиска</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Санскрит</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Перевод</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Выбрать источники</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Выбрать книги</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>По книге</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SearchInBookStatus</name>
    <message>
        <source>Ошибка при поиске</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SearchInputField</name>
    <message>
        <source>Точное слово</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Полное совпадение</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Содержит</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Начинается с</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Введите слово</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Введите запрос</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SearchSettingsCreator</name>
    <message>
        <source>Нельзя использовать фильтр по каталогу, если язык каталога не соответствует языку поиска!
Фильтр проигнорирован!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось начать поиск!(0x54977751)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось начать поиск!(0x54977752)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AdvancedSettingsDlg</name>
    <message>
        <source>Настройки</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Масштабирование при большой плотности пикселей</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Использовать OpenGL ES</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Перезапустите программу для применения изменений</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Включить отладочные логи</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Другое</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsDlg</name>
    <message>
        <source>Настройки</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Подождите...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Проверка...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Есть обновления</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Обновлений нет</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ERROR</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Доступна версия </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Актуальная версия</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Язык интерфейса</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Русский</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>English (Английский)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Уровень доступа:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Гость</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Доступ к AI:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Доступен</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Нет доступа</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Версия программы: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Версия базы книг: от </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>База книг: загрузка не завершена</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Масштаб интерфейса:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Другое</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SpanQueries</name>
    <message>
        <source>Запрос слишком широкий: с его префиксами и масками совпадает больше %1 слов. Добавьте буквы перед «*» или «?».</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Startup</name>
    <message>
        <source>Проверка аккаунта</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Подготовка библиотеки</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Установленные данные сохраняются до завершения проверки новой библиотеки.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Повторить</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Войти снова</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Открыть установленную библиотеку без сети</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TabControl</name>
    <message>
        <source>Открыто максимальное количество вкладок!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TabStatus</name>
    <message>
        <source>Ошибка 0x54256972</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TabWebChannel</name>
    <message>
        <source>Примечание №%1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TextContextMenu</name>
    <message>
        <source>Вырезать</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Копировать</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Вставить</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpdateCompleter</name>
    <message>
        <source>Произошла ошибка при завершении обновлении базы.
При следующем запуске программы будет предпринята повторная попытка.
Текст ошибки: </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpdateCompleterImpl</name>
    <message>
        <source>Неизвестная ошибка</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpdateCompletingDlg</name>
    <message>
        <source>Завершение обновления</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UrlCreator</name>
    <message>
        <source>Книга не найдена!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ViewControl</name>
    <message>
        <source>Книга не найдена</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Раздел</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Глава</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Стих</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WBWSearchPageStatus</name>
    <message>
        <source> - Поиск</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Поиск</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Библиотека изменилась или недоступна. Повторите поиск после обновления.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WebContextMenu</name>
    <message>
        <source>Открыть в новой вкладке</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Назад</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Вперёд</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Отменить</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Повторить</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Вырезать</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Копировать</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Копировать с источником</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Вставить</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Выделить всё</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Добавить в избранное</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Экспорт всего избранного</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Перевести в Google</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Убрать выделение</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WordByWordSearcher</name>
    <message>
        <source>Режим не поддерживается!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ничего не указано!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Индексация</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
