<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>About</name>
    <message>
        <source>О программе Kestrova</source>
        <translation>About Kestrova</translation>
    </message>
    <message>
        <source>Электронная библиотека книг на русском, английском и санскрите</source>
        <translation>A digital library of books in Russian, English and Sanskrit</translation>
    </message>
    <message>
        <source>Обучение работе с программой</source>
        <translation>How to use the program</translation>
    </message>
    <message>
        <source>Над программой работали:</source>
        <translation>The program was made by:</translation>
    </message>
    <message>
        <source>команда разработчиков Kestrova, редакторы и переводчики библиотеки, а также все, кто присылал замечания и проверял новые версии.</source>
        <translation>the Kestrova development team, the library&apos;s editors and translators, and everyone who sent comments and tested new versions.</translation>
    </message>
    <message>
        <source>Версия %1</source>
        <translation>Version %1</translation>
    </message>
</context>
<context>
    <name>BookCatalog</name>
    <message>
        <source>Санскритские словари</source>
        <translation>Sanskrit glossaries</translation>
    </message>
    <message>
        <source>Избранное</source>
        <translation>Favourites</translation>
    </message>
    <message>
        <source>Книги на английском</source>
        <translation>Books in English</translation>
    </message>
    <message>
        <source>Книги на русском</source>
        <translation>Books in Russian</translation>
    </message>
    <message>
        <source>Книги на санскрите</source>
        <translation>Books in Sanskrit</translation>
    </message>
    <message>
        <source>СЛОВАРИ</source>
        <translation>GLOSSARIES</translation>
    </message>
    <message>
        <source>НАЗВАНИЯ</source>
        <translation>TITLES</translation>
    </message>
    <message>
        <source>КНИГИ RU</source>
        <translation>BOOKS RU</translation>
    </message>
    <message>
        <source>КНИГИ EN</source>
        <translation>BOOKS EN</translation>
    </message>
    <message>
        <source>ВСЕ</source>
        <translation>ALL</translation>
    </message>
    <message>
        <source>КАТЕГОРИИ</source>
        <translation>CATEGORIES</translation>
    </message>
    <message>
        <source>АВТОРЫ</source>
        <translation>AUTHORS</translation>
    </message>
    <message>
        <source>Поиск по каталогу</source>
        <translation>Search the catalogue</translation>
    </message>
</context>
<context>
    <name>BookInfo</name>
    <message>
        <source>Авторы:</source>
        <translation>Authors:</translation>
    </message>
    <message>
        <source>Автор:</source>
        <translation>Author:</translation>
    </message>
    <message>
        <source>Комментарий: </source>
        <translation>Commentary: </translation>
    </message>
    <message>
        <source>Книга в категориях:</source>
        <translation>Book in categories:</translation>
    </message>
</context>
<context>
    <name>ReadingModeButton</name>
    <message>
        <source>Выйти из режима чтения</source>
        <translation>Leave reading mode</translation>
    </message>
    <message>
        <source>Перейти в режим чтения</source>
        <translation>Switch to reading mode</translation>
    </message>
</context>
<context>
    <name>BooksSearchResultsModel</name>
    <message>
        <source>Ошибка при загрузке результатов поиска: %1</source>
        <translation>Error loading the search results: %1</translation>
    </message>
</context>
<context>
    <name>CatalogHelper</name>
    <message>
        <source>Неизвестный язык</source>
        <translation>Unknown language</translation>
    </message>
    <message>
        <source>Не удалось обновить каталог</source>
        <translation>Could not update the catalogue</translation>
    </message>
    <message>
        <source>Не удалось обновить каталог: %1</source>
        <translation>Could not update the catalogue: %1</translation>
    </message>
</context>
<context>
    <name>CatalogResultsView</name>
    <message>
        <source>Источников:</source>
        <translation>Sources:</translation>
    </message>
    <message>
        <source>Найдено:</source>
        <translation>Found:</translation>
    </message>
    <message>
        <source>Книг:</source>
        <translation>Books:</translation>
    </message>
    <message>
        <source>Выбрать область поиска в каталоге</source>
        <translation>Choose the search scope in the catalogue</translation>
    </message>
    <message>
        <source>Вернуться к каталогу</source>
        <translation>Back to the catalogue</translation>
    </message>
</context>
<context>
    <name>CatalogTreeButtons</name>
    <message>
        <source>Выбрать все</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>Сбросить</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>Свернуть все ветки</source>
        <translation>Collapse all branches</translation>
    </message>
    <message>
        <source>Развернуть</source>
        <translation>Expand</translation>
    </message>
</context>
<context>
    <name>ColorModeControl</name>
    <message>
        <source>Цветовой режим:</source>
        <translation>Colour mode:</translation>
    </message>
</context>
<context>
    <name>ContentSettings</name>
    <message>
        <source>Показывать:</source>
        <translation>Show:</translation>
    </message>
    <message>
        <source>Санскрит</source>
        <translation>Sanskrit</translation>
    </message>
    <message>
        <source>Диакритика</source>
        <translation>Diacritics</translation>
    </message>
    <message>
        <source>Пословный перевод</source>
        <translation>Word-by-word translation</translation>
    </message>
    <message>
        <source>Перевод</source>
        <translation>Translation</translation>
    </message>
    <message>
        <source>Комментарий</source>
        <translation>Commentary</translation>
    </message>
</context>
<context>
    <name>ContentSettingsButton</name>
    <message>
        <source>Настройки текста</source>
        <translation>Text settings</translation>
    </message>
</context>
<context>
    <name>ContentView</name>
    <message>
        <source>Не удалось открыть перевод книги.</source>
        <translation>Could not open the book&apos;s translation.</translation>
    </message>
    <message>
        <source>Не удалось открыть страницу.</source>
        <translation>Could not open the page.</translation>
    </message>
</context>
<context>
    <name>ConverterPageStatus</name>
    <message>
        <source>Конвертер</source>
        <translation>Converter</translation>
    </message>
    <message>
        <source>Кодировка %1 не поддерживается (ERROR 0x18741575)</source>
        <translation>Encoding %1 is not supported (ERROR 0x18741575)</translation>
    </message>
    <message>
        <source>Преобразование не поддерживается</source>
        <translation>This conversion is not supported</translation>
    </message>
</context>
<context>
    <name>DatabaseUpdateDlg</name>
    <message>
        <source>Обновление справочников</source>
        <translation>Updating the reference data</translation>
    </message>
    <message>
        <source>Загрузка архива библиотеки</source>
        <translation>Downloading the library archive</translation>
    </message>
    <message>
        <source>Проверка архива библиотеки</source>
        <translation>Checking the library archive</translation>
    </message>
    <message>
        <source>Установка книг из архива</source>
        <translation>Installing books from the archive</translation>
    </message>
    <message>
        <source>Загрузка книг</source>
        <translation>Downloading books</translation>
    </message>
    <message>
        <source>Загрузка словарей</source>
        <translation>Downloading glossaries</translation>
    </message>
    <message>
        <source>Установка словарей</source>
        <translation>Installing glossaries</translation>
    </message>
    <message>
        <source>Завершение обновления базы</source>
        <translation>Finishing the library update</translation>
    </message>
    <message>
        <source>Ошибка загрузки</source>
        <translation>Download error</translation>
    </message>
    <message>
        <source>Прервано</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>Загружено: %1 из %2 МБ (%3%)</source>
        <translation>Downloaded: %1 of %2 MB (%3%)</translation>
    </message>
    <message>
        <source>Проверено книг: %1 из %2</source>
        <translation>Books checked: %1 of %2</translation>
    </message>
    <message>
        <source>Ход загрузки: </source>
        <translation>Progress: </translation>
    </message>
    <message>
        <source> из </source>
        <translation> of </translation>
    </message>
    <message>
        <source>Прервать</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Подождите</source>
        <translation>Please wait</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Неизвестный статус</source>
        <translation>Unknown status</translation>
    </message>
    <message>
        <source>Обновление базы</source>
        <translation>Library update</translation>
    </message>
</context>
<context>
    <name>DatabaseUpdater</name>
    <message>
        <source>Эта база обновляется через подготовленные архивы. Старый загрузчик отключён.</source>
        <translation>This library is updated from prepared archives. The old downloader is switched off.</translation>
    </message>
</context>
<context>
    <name>DatabaseUpdaterPrivate</name>
    <message>
        <source>Сервер временно ограничил частоту загрузки. Повторим запрос через %1 с.</source>
        <translation>The server has limited the download rate for a while. Retrying in %1 s.</translation>
    </message>
    <message>
        <source>Сервер отклонил доступ к книге %1. Проверяем авторизацию и повторяем запрос.</source>
        <translation>The server refused access to book %1. Checking the sign-in and retrying.</translation>
    </message>
    <message>
        <source>Книга %1 пока недоступна на сервере. Повторяем запрос.</source>
        <translation>Book %1 is not yet available on the server. Retrying.</translation>
    </message>
    <message>
        <source>Сервер ответил ошибкой HTTP %1 при загрузке книги %2. Повторяем запрос.</source>
        <translation>The server answered with HTTP error %1 while downloading book %2. Retrying.</translation>
    </message>
    <message>
        <source>Сервер ответил HTTP %1 при загрузке книги %2. Повторяем запрос.</source>
        <translation>The server answered HTTP %1 while downloading book %2. Retrying.</translation>
    </message>
    <message>
        <source>Сервер закрыл соединение при загрузке книги %1. Переподключаемся и повторяем запрос.</source>
        <translation>The server closed the connection while downloading book %1. Reconnecting and retrying.</translation>
    </message>
    <message>
        <source>Не удалось найти сервер библиотеки при загрузке книги %1. Повторяем запрос.</source>
        <translation>Could not find the library server while downloading book %1. Retrying.</translation>
    </message>
    <message>
        <source>Соединение с сервером нестабильно при загрузке книги %1. Повторяем запрос.</source>
        <translation>The connection to the server is unstable while downloading book %1. Retrying.</translation>
    </message>
    <message>
        <source>Соединение при загрузке книги %1 было прервано. Повторяем запрос.</source>
        <translation>The connection was interrupted while downloading book %1. Retrying.</translation>
    </message>
    <message>
        <source>Не удалось получить книгу %1: сетевая ошибка %2. Повторяем запрос.</source>
        <translation>Could not get book %1: network error %2. Retrying.</translation>
    </message>
    <message>
        <source>Не удалось получить или обработать данные книги %1. Повторяем загрузку.</source>
        <translation>Could not get or process the data of book %1. Downloading it again.</translation>
    </message>
    <message>
        <source>Книга %1 не загружена после нескольких попыток. Остальные книги сохраняются. </source>
        <translation>Book %1 was not downloaded after several attempts. The other books are being saved. </translation>
    </message>
    <message>
        <source>Не удалось загрузить %1 книг. Остальные книги сохранены. Повторите обновление.</source>
        <translation>Could not download %1 book(s). The other books are saved. Run the update again.</translation>
    </message>
    <message>
        <source>Недостаточно места на диске: загруженные книги не удаётся сохранить. Освободите место и повторите обновление; уже сохранённые книги останутся.</source>
        <translation>Not enough room on the disk: the downloaded books cannot be saved. Free some space and run the update again; the books already saved will stay.</translation>
    </message>
    <message>
        <source>Не удалось проверить архив библиотеки. Повторите обновление.</source>
        <translation>Could not check the library archive. Run the update again.</translation>
    </message>
    <message>
        <source>Обновление базы прервано</source>
        <translation>Library update cancelled</translation>
    </message>
    <message>
        <source>Ошибка проверки или установки книги из архива. Загрузка базы не завершена.</source>
        <translation>Error checking or installing a book from the archive. The library download is not complete.</translation>
    </message>
    <message>
        <source>Не удалось открыть базу данных!</source>
        <translation>Could not open the database!</translation>
    </message>
    <message>
        <source>Ошибка инициализации индексации!</source>
        <translation>Could not start indexing!</translation>
    </message>
    <message>
        <source>Произошла ошибка, повторная попытка...</source>
        <translation>An error occurred, trying again...</translation>
    </message>
    <message>
        <source>Не удалось загрузить справочники!</source>
        <translation>Could not download the reference data!</translation>
    </message>
    <message>
        <source>Произошла ошибка при загрузке книг!</source>
        <translation>An error occurred while downloading books!</translation>
    </message>
    <message>
        <source>Не удалось загрузить словари!</source>
        <translation>Could not download the glossaries!</translation>
    </message>
    <message>
        <source>Не удалось установить словари!</source>
        <translation>Could not install the glossaries!</translation>
    </message>
    <message>
        <source>Не удалось завершить обновление базы!</source>
        <translation>Could not finish the library update!</translation>
    </message>
    <message>
        <source>Произошла ошибка при загрузке книг(0x45F7641A)!</source>
        <translation>An error occurred while downloading books(0x45F7641A)!</translation>
    </message>
    <message>
        <source>Произошла ошибка при загрузке книг(2)!</source>
        <translation>An error occurred while downloading books(2)!</translation>
    </message>
    <message>
        <source>Произошла ошибка при загрузке книг(3)!</source>
        <translation>An error occurred while downloading books(3)!</translation>
    </message>
    <message>
        <source>Сервер библиотеки временно недоступен (HTTP %1).</source>
        <translation>The library server is temporarily unavailable (HTTP %1).</translation>
    </message>
    <message>
        <source>Сервер библиотеки отклонил соединение.</source>
        <translation>The library server refused the connection.</translation>
    </message>
    <message>
        <source>Соединение с сервером библиотеки оборвалось.</source>
        <translation>The connection to the library server was lost.</translation>
    </message>
    <message>
        <source>Не удалось найти сервер библиотеки. Проверьте подключение к интернету и DNS.</source>
        <translation>Could not find the library server. Check your internet connection and DNS.</translation>
    </message>
    <message>
        <source>Сервер библиотеки не ответил вовремя. Возможны проблемы с соединением или нагрузкой сервера.</source>
        <translation>The library server did not answer in time. The connection may be poor or the server busy.</translation>
    </message>
    <message>
        <source>Не удалось связаться с сервером библиотеки (сетевая ошибка %1). Проверьте подключение к интернету.</source>
        <translation>Could not reach the library server (network error %1). Check your internet connection.</translation>
    </message>
    <message>
        <source>Повторное подключение через %1 с — попытка %2 из 10. Уже загруженные книги сохраняются.</source>
        <translation>Reconnecting in %1 s — attempt %2 of 10. The books already downloaded are kept.</translation>
    </message>
    <message>
        <source>Не удалось продолжить загрузку после 10 попыток. Загруженные книги и очередь оставшихся сохранены. Восстановите соединение и повторите обновление, чтобы продолжить загрузку.</source>
        <translation>Could not resume the download after 10 attempts. The downloaded books and the queue of the remaining ones are saved. Restore the connection and run the update again to continue the download.</translation>
    </message>
</context>
<context>
    <name>DebugHelper</name>
    <message>
        <source>Выберите архив книги</source>
        <translation>Choose a book archive</translation>
    </message>
</context>
<context>
    <name>DebugWindow</name>
    <message>
        <source>База книг</source>
        <translation>Book library</translation>
    </message>
    <message>
        <source>Избранное</source>
        <translation>Favourites</translation>
    </message>
    <message>
        <source>Окно для отладки</source>
        <translation>Debug window</translation>
    </message>
    <message>
        <source>Для запуска JS скрипта(%1) в текущей вкладке нажмите F2</source>
        <translation>Press F2 to run the JS script (%1) in the current tab</translation>
    </message>
    <message>
        <source>Удалить все книги</source>
        <translation>Delete all books</translation>
    </message>
    <message>
        <source>Добавить книгу</source>
        <translation>Add a book</translation>
    </message>
    <message>
        <source>Папка для сохранения скачанных архивов книг:</source>
        <translation>Folder for the downloaded book archives:</translation>
    </message>
    <message>
        <source>Авто синхронизация</source>
        <translation>Automatic sync</translation>
    </message>
</context>
<context>
    <name>DeleteButton</name>
    <message>
        <source>Удалить</source>
        <translation>Delete</translation>
    </message>
</context>
<context>
    <name>FTSearchLogic</name>
    <message>
        <source>Ничего не найдено!</source>
        <translation>Nothing found!</translation>
    </message>
</context>
<context>
    <name>FTSearchPageStatus</name>
    <message>
        <source>Поиск остановлен</source>
        <translation>Search stopped</translation>
    </message>
    <message>
        <source>Поиск</source>
        <translation>Search</translation>
    </message>
    <message>
        <source> - Поиск</source>
        <translation> - Search</translation>
    </message>
    <message>
        <source>Ошибка при поиске</source>
        <translation>Search error</translation>
    </message>
    <message>
        <source>Библиотека изменилась или недоступна. Повторите поиск после обновления.</source>
        <translation>The library has changed or is unavailable. Search again after the update.</translation>
    </message>
</context>
<context>
    <name>FTSearchThreadImpl</name>
    <message>
        <source>Поиск шёл дольше %1 с и был остановлен. Показано найденное до остановки; уточните запрос, чтобы найти всё.</source>
        <translation>The search ran longer than %1 s and was stopped. What was found until then is shown; narrow the query to find everything.</translation>
    </message>
    <message>
        <source>Ошибка в синтаксисе запроса: </source>
        <translation>Query syntax error: </translation>
    </message>
</context>
<context>
    <name>FavoriteDlg</name>
    <message>
        <source>Нужно указать заголовок для избранного!</source>
        <translation>Give the favourite a title!</translation>
    </message>
    <message>
        <source>Не выбрана папка для избранного!</source>
        <translation>No favourites folder is selected!</translation>
    </message>
    <message>
        <source>Редактировать избранное</source>
        <translation>Edit favourite</translation>
    </message>
    <message>
        <source>Добавить в избранное</source>
        <translation>Add to favourites</translation>
    </message>
    <message>
        <source>Название</source>
        <translation>Title</translation>
    </message>
    <message>
        <source>Закладка с таким именем уже существует.
Советуем использовать уникальные имена</source>
        <translation>A favourite with this name already exists.
We suggest unique names</translation>
    </message>
    <message>
        <source>Вставить название</source>
        <translation>Insert the title</translation>
    </message>
    <message>
        <source>Заметка</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>Папка</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Сохранить</source>
        <translation>Save</translation>
    </message>
</context>
<context>
    <name>FavoriteHelper</name>
    <message>
        <source>Не удалось создать закладку</source>
        <translation>Could not create the favourite</translation>
    </message>
    <message>
        <source>Папка избранного не найдена</source>
        <translation>Favourites folder not found</translation>
    </message>
</context>
<context>
    <name>FavoriteLogic</name>
    <message>
        <source>Не удалось загрузить избранное: </source>
        <translation>Could not load the favourites: </translation>
    </message>
    <message>
        <source>Не удалось обновить избранное: </source>
        <translation>Could not update the favourites: </translation>
    </message>
</context>
<context>
    <name>FavoriteNotePopup</name>
    <message>
        <source>Редактировать</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>Вы действительно хотите удалить избранное?</source>
        <translation>Do you really want to delete this favourite?</translation>
    </message>
    <message>
        <source>Да</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Нет</source>
        <translation>No</translation>
    </message>
</context>
<context>
    <name>FavoritesByBooksModel</name>
    <message>
        <source>Ошибка при обновление каталога избранного: %1</source>
        <translation>Error updating the favourites catalogue: %1</translation>
    </message>
</context>
<context>
    <name>FavoritesCatalogModel</name>
    <message>
        <source>Всё избранное</source>
        <translation>All favourites</translation>
    </message>
</context>
<context>
    <name>FavoritesCatalogTree</name>
    <message>
        <source>Новая папка</source>
        <translation>New folder</translation>
    </message>
    <message>
        <source>Переименовать</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Вы действительно хотите удалить папку и всё содержимое?</source>
        <translation>Do you really want to delete the folder and everything in it?</translation>
    </message>
    <message>
        <source>Да</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Нет</source>
        <translation>No</translation>
    </message>
</context>
<context>
    <name>FavoritesDlgCatalogModel</name>
    <message>
        <source>Ошибка при загрузке каталога избранного: %1</source>
        <translation>Error loading the favourites catalogue: %1</translation>
    </message>
    <message>
        <source>Не удалось создать папку: %1</source>
        <translation>Could not create the folder: %1</translation>
    </message>
    <message>
        <source>Не удалось удалить папку: %1</source>
        <translation>Could not delete the folder: %1</translation>
    </message>
    <message>
        <source>Произошла ошибка: %1</source>
        <translation>An error occurred: %1</translation>
    </message>
    <message>
        <source>Не удалось переименовать папку: %1</source>
        <translation>Could not rename the folder: %1</translation>
    </message>
    <message>
        <source>Создать папку</source>
        <translation>Create folder</translation>
    </message>
    <message>
        <source>Всё избранное</source>
        <translation>All favourites</translation>
    </message>
</context>
<context>
    <name>FavoritesExportDlg</name>
    <message>
        <source>Экспорт избранного</source>
        <translation>Export favourites</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Да</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Вы хотите экспортировать всё избранное?</source>
        <translation>Do you want to export all favourites?</translation>
    </message>
    <message>
        <source>Вы хотите экпортировать папку &quot;%1&quot;?</source>
        <translation>Do you want to export the folder &quot;%1&quot;?</translation>
    </message>
    <message>
        <source>Вы хотите экпортировать всё избранное из книги &quot;%1&quot;?</source>
        <translation>Do you want to export all favourites of the book &quot;%1&quot;?</translation>
    </message>
    <message>
        <source>Вы хотите экспортировать избранное?</source>
        <translation>Do you want to export this favourite?</translation>
    </message>
    <message>
        <source>Всего элементов: %1.</source>
        <translation>Items in all: %1.</translation>
    </message>
    <message>
        <source>Выберите файл для сохранения</source>
        <translation>Choose a file to save to</translation>
    </message>
    <message>
        <source>Kestrova избранное (*.kbm)</source>
        <translation>Kestrova favourites (*.kbm)</translation>
    </message>
</context>
<context>
    <name>FavoritesImportDlg</name>
    <message>
        <source>Не выбрана папка для избранного!</source>
        <translation>No favourites folder is selected!</translation>
    </message>
    <message>
        <source>Импорт избранного</source>
        <translation>Import favourites</translation>
    </message>
    <message>
        <source>Выберите папку для импорта</source>
        <translation>Choose the folder to import into</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Импорт</source>
        <translation>Import</translation>
    </message>
</context>
<context>
    <name>FavoritesImportSelectFileDlg</name>
    <message>
        <source>Импорт избранного</source>
        <translation>Import favourites</translation>
    </message>
    <message>
        <source>Для импорта &quot;избранного&quot; другого пользователя выберите переданный вам файл</source>
        <translation>To import another user&apos;s favourites, choose the file they gave you</translation>
    </message>
    <message>
        <source>Выбрать файл</source>
        <translation>Choose file</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Выберите файл</source>
        <translation>Choose a file</translation>
    </message>
    <message>
        <source>Kestrova избранное (*.kbm)</source>
        <translation>Kestrova favourites (*.kbm)</translation>
    </message>
</context>
<context>
    <name>FavoritesImporter</name>
    <message>
        <source>Файл повреждён: uuid папок дублируются</source>
        <translation>The file is damaged: folder uuids repeat</translation>
    </message>
    <message>
        <source>Файл повреждён: parentUuid не существует</source>
        <translation>The file is damaged: a parentUuid does not exist</translation>
    </message>
    <message>
        <source>Файл повреждён: папки образуют цикл</source>
        <translation>The file is damaged: the folders form a cycle</translation>
    </message>
    <message>
        <source>Файл повреждён: folderUuid не существует</source>
        <translation>The file is damaged: a folderUuid does not exist</translation>
    </message>
    <message>
        <source>нужная книга отсутствует или её содержимое было изменено!</source>
        <translation>the book it needs is missing or its content has changed!</translation>
    </message>
    <message>
        <source>нужная книга отсутствует!</source>
        <translation>the book it needs is missing!</translation>
    </message>
    <message>
        <source>содержимое книги было изменено!</source>
        <translation>the book&apos;s content has changed!</translation>
    </message>
    <message>
        <source>Не удалось импортировать избранное: </source>
        <translation>Could not import the favourites: </translation>
    </message>
</context>
<context>
    <name>FavoritesPageItemMenu</name>
    <message>
        <source>Скопировать в буфер обмена</source>
        <translation>Copy to the clipboard</translation>
    </message>
    <message>
        <source>Редактировать</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>Переименовать</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Экспорт</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>Удалить папку и всё содержимое?</source>
        <translation>Delete the folder and everything in it?</translation>
    </message>
    <message>
        <source>Удалить избранное этой книги?</source>
        <translation>Delete this book&apos;s favourites?</translation>
    </message>
    <message>
        <source>Удалить избранное?</source>
        <translation>Delete this favourite?</translation>
    </message>
    <message>
        <source>Введите новое название:</source>
        <translation>Enter the new title:</translation>
    </message>
    <message>
        <source>Да</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Нет</source>
        <translation>No</translation>
    </message>
</context>
<context>
    <name>FavoritesPageStatus</name>
    <message>
        <source>Избранное</source>
        <translation>Favourites</translation>
    </message>
    <message>
        <source>Ошибка при поиске</source>
        <translation>Search error</translation>
    </message>
    <message>
        <source>Заметка:</source>
        <translation>Note:</translation>
    </message>
</context>
<context>
    <name>FavoritesSyncManager</name>
    <message>
        <source>Не удалось проверить статус синхронизации избранного</source>
        <translation>Could not check the favourites sync status</translation>
    </message>
    <message>
        <source>Не удалось синхронизировать избранное!</source>
        <translation>Could not sync the favourites!</translation>
    </message>
</context>
<context>
    <name>FilterSearchThreadImpl</name>
    <message>
        <source>Не удалось открыть базу данных! Поиск может не работать!</source>
        <translation>Could not open the database! Search may not work!</translation>
    </message>
    <message>
        <source>База данных не открыта!</source>
        <translation>The database is not open!</translation>
    </message>
    <message>
        <source>Ошибка при поиске</source>
        <translation>Search error</translation>
    </message>
</context>
<context>
    <name>GlossaryPageStatus</name>
    <message>
        <source> словарь</source>
        <translation> glossary</translation>
    </message>
    <message>
        <source>Словарь</source>
        <translation>Glossary</translation>
    </message>
</context>
<context>
    <name>GlossarySearchPageStatus</name>
    <message>
        <source> - Поиск</source>
        <translation> - Search</translation>
    </message>
    <message>
        <source>Поиск</source>
        <translation>Search</translation>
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
        <translation>The search took too long and was stopped: what was found until then is shown. Narrow the query.</translation>
    </message>
    <message>
        <source>рус</source>
        <translation>rus</translation>
    </message>
    <message>
        <source>Новая вкладка</source>
        <translation>New tab</translation>
    </message>
    <message>
        <source>Воспользуйтесь поиском </source>
        <translation>Use the search </translation>
    </message>
    <message>
        <source>(сверху)</source>
        <translation>(above)</translation>
    </message>
    <message>
        <source>или откройте любую книгу из каталога</source>
        <translation>or open any book from the catalogue</translation>
    </message>
    <message>
        <source>(слева)</source>
        <translation>(on the left)</translation>
    </message>
    <message>
        <source>Читать</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>Связанные книги</source>
        <translation>Related books</translation>
    </message>
    <message>
        <source>Смотреть весь список</source>
        <translation>See the whole list</translation>
    </message>
    <message>
        <source>Свернуть</source>
        <translation>Collapse</translation>
    </message>
    <message>
        <source>Выходные данные</source>
        <translation>Publication details</translation>
    </message>
    <message>
        <source>Книги:</source>
        <translation>Books:</translation>
    </message>
    <message>
        <source>Книги</source>
        <translation>Books</translation>
    </message>
    <message>
        <source>Комментарии</source>
        <translation>Commentaries</translation>
    </message>
    <message>
        <source>IAST</source>
        <translation>IAST</translation>
    </message>
    <message>
        <source>Balaram</source>
        <translation>Balaram</translation>
    </message>
    <message>
        <source>Velthius</source>
        <translation>Velthius</translation>
    </message>
    <message>
        <source>HK</source>
        <translation>HK</translation>
    </message>
    <message>
        <source>Cyrillic (Russian)</source>
        <translation>Cyrillic (Russian)</translation>
    </message>
    <message>
        <source>Cyrillic IAST (Russian)</source>
        <translation>Cyrillic IAST (Russian)</translation>
    </message>
    <message>
        <source>Cyrillic (Ukrainian)</source>
        <translation>Cyrillic (Ukrainian)</translation>
    </message>
    <message>
        <source>Конвертер</source>
        <translation>Converter</translation>
    </message>
    <message>
        <source>Введите текст в поле или </source>
        <translation>Type text into the field or </translation>
    </message>
    <message>
        <source> вставьте из буфера обмена</source>
        <translation> paste it from the clipboard</translation>
    </message>
    <message>
        <source>Использовать &quot;ṃ&quot;</source>
        <translation>Use &quot;ṃ&quot;</translation>
    </message>
    <message>
        <source>Копировать текст</source>
        <translation>Copy text</translation>
    </message>
    <message>
        <source>Избранное</source>
        <translation>Favourites</translation>
    </message>
    <message>
        <source>Экспорт</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>Импорт</source>
        <translation>Import</translation>
    </message>
    <message numerus="yes">
        <source>%n элемент</source>
        <translation>
            <numerusform>%n item</numerusform>
            <numerusform>%n items</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n элемента</source>
        <translation>
            <numerusform>%n item</numerusform>
            <numerusform>%n items</numerusform>
        </translation>
    </message>
    <message>
        <source>Повреждено</source>
        <translation>Damaged</translation>
    </message>
    <message>
        <source>Заметка</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>Книги: </source>
        <translation>Books: </translation>
    </message>
    <message>
        <source>На английском: </source>
        <translation>In English: </translation>
    </message>
    <message>
        <source>На русском: </source>
        <translation>In Russian: </translation>
    </message>
    <message>
        <source>На санскрите: </source>
        <translation>In Sanskrit: </translation>
    </message>
    <message>
        <source>На английском</source>
        <translation>In English</translation>
    </message>
    <message>
        <source>На русском</source>
        <translation>In Russian</translation>
    </message>
    <message>
        <source>На санскрите</source>
        <translation>In Sanskrit</translation>
    </message>
    <message>
        <source>Связи:</source>
        <translation>Links:</translation>
    </message>
    <message>
        <source>Этот стих в других книгах</source>
        <translation>This verse in other books</translation>
    </message>
    <message>
        <source>Неизвестный язык</source>
        <translation>Unknown language</translation>
    </message>
    <message>
        <source>Сортировать по:</source>
        <translation>Sort by:</translation>
    </message>
    <message>
        <source>релевантности</source>
        <translation>relevance</translation>
    </message>
    <message>
        <source>каталогу</source>
        <translation>catalogue</translation>
    </message>
    <message>
        <source>совпадениям</source>
        <translation>matches</translation>
    </message>
    <message>
        <source>Ничего не найдено!</source>
        <translation>Nothing found!</translation>
    </message>
    <message>
        <source>Слово не найдено!</source>
        <translation>Word not found!</translation>
    </message>
    <message>
        <source>Слово найдено в категориях:</source>
        <translation>Word found in categories:</translation>
    </message>
    <message>
        <source>Название:</source>
        <translation>Title:</translation>
    </message>
    <message>
        <source>Оригинальное название:</source>
        <translation>Original title:</translation>
    </message>
    <message>
        <source>Автор:</source>
        <translation>Author:</translation>
    </message>
    <message>
        <source>Авторы:</source>
        <translation>Authors:</translation>
    </message>
    <message>
        <source>Комментатор:</source>
        <translation>Commentator:</translation>
    </message>
    <message>
        <source>Комментаторы:</source>
        <translation>Commentators:</translation>
    </message>
    <message>
        <source>Язык перевода:</source>
        <translation>Language of the translation:</translation>
    </message>
    <message>
        <source>Издательство:</source>
        <translation>Publisher:</translation>
    </message>
    <message>
        <source>Год издания:</source>
        <translation>Year of publication:</translation>
    </message>
    <message>
        <source>ISBN:</source>
        <translation>ISBN:</translation>
    </message>
    <message>
        <source>Количество страниц:</source>
        <translation>Number of pages:</translation>
    </message>
    <message>
        <source>Тираж:</source>
        <translation>Print run:</translation>
    </message>
    <message numerus="yes">
        <source>%n определение</source>
        <translation>
            <numerusform>%n definition</numerusform>
            <numerusform>%n definitions</numerusform>
        </translation>
    </message>
    <message>
        <source>На английском:</source>
        <translation>In English:</translation>
    </message>
    <message>
        <source>На русском:</source>
        <translation>In Russian:</translation>
    </message>
    <message>
        <source>На санскрите:</source>
        <translation>In Sanskrit:</translation>
    </message>
    <message>
        <source>Неизвестный язык:</source>
        <translation>Unknown language:</translation>
    </message>
    <message>
        <source>Показать на английском языке</source>
        <translation>Show in English</translation>
    </message>
    <message>
        <source>Показать на русском языке</source>
        <translation>Show in Russian</translation>
    </message>
</context>
<context>
    <name>Header</name>
    <message>
        <source>AI-чат</source>
        <translation>AI chat</translation>
    </message>
</context>
<context>
    <name>HistoryButton</name>
    <message>
        <source>История</source>
        <translation>History</translation>
    </message>
</context>
<context>
    <name>HistoryPopup</name>
    <message>
        <source>История поиска</source>
        <translation>Search history</translation>
    </message>
    <message>
        <source>Очистить</source>
        <translation>Clear</translation>
    </message>
</context>
<context>
    <name>IndexWriterThread</name>
    <message>
        <source>Не удалось открыть поисковый индекс библиотеки, и приложение будет закрыто. Данные сохранены. Ошибка: %1</source>
        <translation>Could not open the library&apos;s search index, and the application will close. Your data is kept. Error: %1</translation>
    </message>
</context>
<context>
    <name>IndexWriterThreadImpl</name>
    <message>
        <source>Требуется переиндексация!</source>
        <translation>Re-indexing is needed!</translation>
    </message>
</context>
<context>
    <name>IndexingDlg</name>
    <message>
        <source>Индексация</source>
        <translation>Indexing</translation>
    </message>
    <message>
        <source>Завершение индексации</source>
        <translation>Finishing indexing</translation>
    </message>
    <message>
        <source>Прогресс: </source>
        <translation>Progress: </translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>InfoButton</name>
    <message>
        <source>О книге</source>
        <translation>About the book</translation>
    </message>
</context>
<context>
    <name>InputTextDialog</name>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Ок</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>JobSearchPageStatus</name>
    <message>
        <source>Ошибка при поиске</source>
        <translation>Search error</translation>
    </message>
</context>
<context>
    <name>Kestrova</name>
    <message>
        <source>Приложение уже запущено!</source>
        <translation>The application is already running!</translation>
    </message>
    <message>
        <source>Не удалось открыть библиотеку аккаунта. Данные сохранены; закройте и повторно откройте приложение.</source>
        <translation>Could not open the account&apos;s library. Your data is kept; close the application and open it again.</translation>
    </message>
    <message>
        <source>Библиотека «%1», оставшаяся от прежней версии программы, повреждена и не читается. Файл оставлен на месте.</source>
        <translation>The library “%1” left by an earlier version of the program is damaged and cannot be read. The file stays where it is.</translation>
    </message>
    <message>
        <source>Файл библиотеки повреждён и не читается. Он сохранён как «%1»; библиотека будет загружена заново. Избранное, которое не успело синхронизироваться с аккаунтом, осталось только в сохранённом файле.</source>
        <translation>The library file is damaged and cannot be read. It has been kept as “%1”; the library will be downloaded again. Favourites that had not been synchronised with your account yet remain only in the kept file.</translation>
    </message>
    <message>
        <source>Не удалось открыть сохранённую библиотеку. Данные сохранены; закройте приложение и повторите запуск.</source>
        <translation>Could not open the saved library. Your data is kept; close the application and start it again.</translation>
    </message>
    <message>
        <source>Сохранённая сессия принадлежит другому аккаунту. Книги не удалены. Закройте приложение и войдите снова.</source>
        <translation>The saved session belongs to another account. No books were deleted. Close the application and sign in again.</translation>
    </message>
    <message>
        <source>Нечего экспортировать!</source>
        <comment>FavoritesExporter</comment>
        <translation>Nothing to export!</translation>
    </message>
    <message>
        <source>Экспорт завершён!</source>
        <comment>FavoritesExporter</comment>
        <translation>Export finished!</translation>
    </message>
    <message>
        <source>Экспортировано элементов: %1</source>
        <comment>FavoritesExporter</comment>
        <translation>Items exported: %1</translation>
    </message>
    <message>
        <source>Неверный формат файла избранного(0xF4512474)</source>
        <comment>FavoritesImportData</comment>
        <translation>Wrong favourites file format(0xF4512474)</translation>
    </message>
    <message>
        <source>Неверный формат файла избранного(0xF4512480)</source>
        <comment>FavoritesImportData</comment>
        <translation>Wrong favourites file format(0xF4512480)</translation>
    </message>
    <message>
        <source>Неверный формат файла избранного(0xF4510074)</source>
        <comment>FavoritesImportData</comment>
        <translation>Wrong favourites file format(0xF4510074)</translation>
    </message>
    <message>
        <source>Неверный формат файла избранного(0xF4512483)</source>
        <comment>FavoritesImportData</comment>
        <translation>Wrong favourites file format(0xF4512483)</translation>
    </message>
    <message>
        <source>Неверный формат файла избранного(0xF4512473)</source>
        <comment>FavoritesImportData</comment>
        <translation>Wrong favourites file format(0xF4512473)</translation>
    </message>
    <message>
        <source>Неверный формат файла избранного(0xF4512476)</source>
        <comment>FavoritesImportData</comment>
        <translation>Wrong favourites file format(0xF4512476)</translation>
    </message>
    <message>
        <source>Не удалось открыть файл &quot;%1&quot; для записи. Ошибка: %2</source>
        <comment>FavoritesImportData</comment>
        <translation>Could not open the file &quot;%1&quot; for writing. Error: %2</translation>
    </message>
    <message>
        <source>Не удалось записать файл &quot;%1&quot;. Ошибка: %2</source>
        <comment>FavoritesImportData</comment>
        <translation>Could not write the file &quot;%1&quot;. Error: %2</translation>
    </message>
    <message>
        <source>Не удалось открыть файл &quot;%1&quot;. Ошибка: %2</source>
        <comment>FavoritesImportData</comment>
        <translation>Could not open the file &quot;%1&quot;. Error: %2</translation>
    </message>
    <message>
        <source>это не обычный файл</source>
        <comment>FavoritesImportData</comment>
        <translation>it is not a regular file</translation>
    </message>
    <message>
        <source>файл больше 64 МиБ</source>
        <comment>FavoritesImportData</comment>
        <translation>the file is larger than 64 MiB</translation>
    </message>
    <message>
        <source>Не удалось распарсить файл &quot;%1&quot;. Ошибка: %2</source>
        <comment>FavoritesImportData</comment>
        <translation>Could not read the file &quot;%1&quot;. Error: %2</translation>
    </message>
    <message>
        <source>Неверный формат файла избранного</source>
        <comment>FavoritesImportData</comment>
        <translation>Wrong favourites file format</translation>
    </message>
    <message>
        <source>Неверный формат файла избранного(0xF4512471)</source>
        <comment>FavoritesImportData</comment>
        <translation>Wrong favourites file format(0xF4512471)</translation>
    </message>
    <message>
        <source>Неверный формат файла избранного(0xF4512472)</source>
        <comment>FavoritesImportData</comment>
        <translation>Wrong favourites file format(0xF4512472)</translation>
    </message>
    <message>
        <source>Раздел книги не найден! (ERROR 0xE7841469)</source>
        <comment>FavoritesValidator</comment>
        <translation>Book section not found! (ERROR 0xE7841469)</translation>
    </message>
    <message>
        <source>Невозможно создать избранное для этого раздела книги!</source>
        <comment>FavoritesValidator</comment>
        <translation>A favourite cannot be created for this book section!</translation>
    </message>
    <message>
        <source>Таблица в JSON файле повреждена!</source>
        <comment>JsonTableSaver</comment>
        <translation>The table in the JSON file is damaged!</translation>
    </message>
    <message>
        <source>Столбец &quot;%1&quot; c типом &quot;%2&quot; не найден в таблице!</source>
        <comment>JsonTableSaver</comment>
        <translation>Column &quot;%1&quot; of type &quot;%2&quot; not found in the table!</translation>
    </message>
    <message>
        <source>Столбец &quot;%1&quot; c типом &quot;%2&quot; уже существует!</source>
        <comment>JsonTableSaver</comment>
        <translation>Column &quot;%1&quot; of type &quot;%2&quot; already exists!</translation>
    </message>
</context>
<context>
    <name>KestrovaWebView</name>
    <message>
        <source>Процесс, показывавший страницу, завершился.</source>
        <translation>The process that showed the page has ended.</translation>
    </message>
</context>
<context>
    <name>KsFileDialog</name>
    <message>
        <source>Сохранить</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Открыть</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Нельзя сохранить в &quot;%1&quot;</source>
        <translation>Cannot save to &quot;%1&quot;</translation>
    </message>
    <message>
        <source>Файл &quot;%1&quot; не найден</source>
        <translation>File &quot;%1&quot; not found</translation>
    </message>
    <message>
        <source>Сохранить файл</source>
        <translation>Save a file</translation>
    </message>
    <message>
        <source>Открыть файл</source>
        <translation>Open a file</translation>
    </message>
    <message>
        <source>Вверх</source>
        <translation>Up</translation>
    </message>
    <message>
        <source>Папка</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>Папка &quot;%1&quot; не найдена</source>
        <translation>Folder &quot;%1&quot; not found</translation>
    </message>
    <message>
        <source>Здесь нет подходящих файлов</source>
        <translation>No matching files here</translation>
    </message>
    <message>
        <source>Имя файла:</source>
        <translation>File name:</translation>
    </message>
    <message>
        <source>Имя файла</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>Тип файла:</source>
        <translation>File type:</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>LeftMenu</name>
    <message>
        <source>AI-чат</source>
        <translation>AI chat</translation>
    </message>
    <message>
        <source>Конвертер кодировок</source>
        <translation>Encoding converter</translation>
    </message>
    <message>
        <source>Санскритские словари</source>
        <translation>Sanskrit glossaries</translation>
    </message>
    <message>
        <source>Каталог английских книг</source>
        <translation>Catalogue of English books</translation>
    </message>
    <message>
        <source>Избранное</source>
        <translation>Favourites</translation>
    </message>
    <message>
        <source>Каталог русских книг</source>
        <translation>Catalogue of Russian books</translation>
    </message>
    <message>
        <source>Каталог книг на санскрите</source>
        <translation>Catalogue of Sanskrit books</translation>
    </message>
    <message>
        <source>Поиск в пословном переводе</source>
        <translation>Search in the word-by-word translation</translation>
    </message>
</context>
<context>
    <name>LibraryBundleDownload</name>
    <message>
        <source>Загрузка архива уже выполняется.</source>
        <translation>The archive is already being downloaded.</translation>
    </message>
    <message>
        <source>Недопустимый адрес сервера или отсутствует авторизация.</source>
        <translation>Invalid server address, or not signed in.</translation>
    </message>
    <message>
        <source>Слишком большой список книг.</source>
        <translation>The list of books is too large.</translation>
    </message>
    <message>
        <source>Не удалось получить архив библиотеки (HTTP %1). Повторите загрузку.</source>
        <translation>Could not get the library archive (HTTP %1). Download it again.</translation>
    </message>
    <message>
        <source>Сервер вернул некорректный список книг.</source>
        <translation>The server returned an invalid list of books.</translation>
    </message>
    <message>
        <source>Не удалось создать папку загрузки.</source>
        <translation>Could not create the download folder.</translation>
    </message>
    <message>
        <source>Недопустимый файл загрузки.</source>
        <translation>Invalid download file.</translation>
    </message>
    <message>
        <source>Не удалось открыть файл загрузки.</source>
        <translation>Could not open the download file.</translation>
    </message>
    <message>
        <source>Не удалось очистить повреждённый файл загрузки.</source>
        <translation>Could not clear the damaged download file.</translation>
    </message>
    <message>
        <source>Не удалось продолжить запись архива.</source>
        <translation>Could not continue writing the archive.</translation>
    </message>
    <message>
        <source>Не удалось перезапустить загрузку.</source>
        <translation>Could not restart the download.</translation>
    </message>
    <message>
        <source>Сервер вернул неверный диапазон архива.</source>
        <translation>The server returned a wrong range of the archive.</translation>
    </message>
    <message>
        <source>Ошибка загрузки архива (HTTP %1).</source>
        <translation>Archive download error (HTTP %1).</translation>
    </message>
    <message>
        <source>Размер ответа не совпадает с архивом.</source>
        <translation>The size of the reply does not match the archive.</translation>
    </message>
    <message>
        <source>Ошибка записи или неверный размер архива.</source>
        <translation>Write error or wrong archive size.</translation>
    </message>
    <message>
        <source>Контрольная сумма архива не совпала. Повторите загрузку.</source>
        <translation>The archive&apos;s checksum does not match. Download it again.</translation>
    </message>
    <message>
        <source>Загрузка прервана. Скачанная часть сохранена для повторной попытки.</source>
        <translation>Download cancelled. The part already downloaded is kept for the next attempt.</translation>
    </message>
</context>
<context>
    <name>LinkedBooks</name>
    <message>
        <source>Текст </source>
        <translation>Text </translation>
    </message>
    <message>
        <source> в других книгах</source>
        <translation> in other books</translation>
    </message>
    <message>
        <source>рус</source>
        <translation>rus</translation>
    </message>
</context>
<context>
    <name>LoadFailurePanel</name>
    <message>
        <source>Повторить</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>Назад</source>
        <translation>Back</translation>
    </message>
</context>
<context>
    <name>Login</name>
    <message>
        <source>Укажите корректные данные</source>
        <translation>Enter valid details</translation>
    </message>
    <message>
        <source>Не удалось получить ответ сервера</source>
        <translation>No answer from the server</translation>
    </message>
    <message>
        <source>Вход в систему</source>
        <translation>Sign in</translation>
    </message>
    <message>
        <source>E-mail адрес</source>
        <translation>E-mail address</translation>
    </message>
    <message>
        <source>Поле E-Mail адрес обязательно для заполнения.</source>
        <translation>The E-mail address field is required.</translation>
    </message>
    <message>
        <source>Пароль</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Забыли пароль?</source>
        <translation>Forgot your password?</translation>
    </message>
    <message>
        <source>Поле Пароль обязательно для заполнения.</source>
        <translation>The Password field is required.</translation>
    </message>
    <message>
        <source>Запомнить меня</source>
        <translation>Remember me</translation>
    </message>
    <message>
        <source>Войти</source>
        <translation>Sign in</translation>
    </message>
    <message>
        <source>Регистрация</source>
        <translation>Register</translation>
    </message>
    <message>
        <source>Политика конфиденциальности</source>
        <translation>Privacy policy</translation>
    </message>
    <message>
        <source>Пользовательское соглашение</source>
        <translation>Terms of use</translation>
    </message>
    <message>
        <source>Неверный e-mail или пароль</source>
        <translation>Invalid e-mail or password</translation>
    </message>
    <message>
        <source>Слишком много попыток входа. Повторите позже.</source>
        <translation>Too many sign-in attempts. Please try again later.</translation>
    </message>
</context>
<context>
    <name>Logout</name>
    <message>
        <source>Выйти</source>
        <translation>Sign out</translation>
    </message>
    <message>
        <source>Несинхронизированное избранное останется на этом устройстве и синхронизируется при следующем входе в тот же аккаунт.</source>
        <translation>Favourites not yet synced stay on this device and are synced the next time you sign in to the same account.</translation>
    </message>
    <message>
        <source>Выйти из аккаунта? Скачанные книги и избранное сохранятся.</source>
        <translation>Sign out of the account? Downloaded books and favourites are kept.</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>MessageBoxDlg</name>
    <message>
        <source>Ок</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>MessagePopup</name>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Копировать</source>
        <translation>Copy</translation>
    </message>
</context>
<context>
    <name>NewTabStatus</name>
    <message>
        <source>Новая вкладка</source>
        <translation>New tab</translation>
    </message>
</context>
<context>
    <name>OpenBookStatus</name>
    <message>
        <source>Источник: </source>
        <translation>Source: </translation>
    </message>
    <message>
        <source>В обновлённой книге нет разделов.</source>
        <translation>The updated book has no sections.</translation>
    </message>
    <message>
        <source>Не удалось обновить открытую книгу. Откройте её повторно.</source>
        <translation>Could not update the open book. Open it again.</translation>
    </message>
</context>
<context>
    <name>OpenNewTabMenu</name>
    <message>
        <source>Открыть в новой вкладке</source>
        <translation>Open in a new tab</translation>
    </message>
</context>
<context>
    <name>PersonalData</name>
    <message>
        <source>Духовное имя:</source>
        <translation>Spiritual name:</translation>
    </message>
    <message>
        <source>Имя:</source>
        <translation>First name:</translation>
    </message>
    <message>
        <source>Фамилия:</source>
        <translation>Last name:</translation>
    </message>
    <message>
        <source>Изменить личные данные</source>
        <translation>Change personal details</translation>
    </message>
    <message>
        <source>Е-mail адрес</source>
        <translation>E-mail address</translation>
    </message>
    <message>
        <source>Изменить</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>Изменить пароль</source>
        <translation>Change password</translation>
    </message>
</context>
<context>
    <name>PreparedLibraryUpdateDlg</name>
    <message>
        <source>Проверка обновлений</source>
        <translation>Checking for updates</translation>
    </message>
    <message>
        <source>Загрузка архива библиотеки</source>
        <translation>Downloading the library archive</translation>
    </message>
    <message>
        <source>Подготовка обновления</source>
        <translation>Preparing the update</translation>
    </message>
    <message>
        <source>Отмена операции</source>
        <translation>Cancelling</translation>
    </message>
    <message>
        <source>Загрузка прервана</source>
        <translation>Download cancelled</translation>
    </message>
    <message>
        <source>Доступно обновление библиотеки</source>
        <translation>A library update is available</translation>
    </message>
    <message>
        <source>Установлена актуальная библиотека</source>
        <translation>The library is up to date</translation>
    </message>
    <message>
        <source>Обновление подготовлено</source>
        <translation>The update is ready</translation>
    </message>
    <message>
        <source>Не удалось подготовить обновление</source>
        <translation>Could not prepare the update</translation>
    </message>
    <message>
        <source>Обновление библиотеки</source>
        <translation>Library update</translation>
    </message>
    <message>
        <source>Загружено: %1 из %2 МБ</source>
        <translation>Downloaded: %1 of %2 MB</translation>
    </message>
    <message>
        <source>База ещё не переключена. Закройте приложение этой кнопкой и откройте снова: обновление будет проверено и установлено перед чтением.</source>
        <translation>The library has not been switched yet. Close the application with this button and open it again: the update will be checked and installed before you read.</translation>
    </message>
    <message>
        <source>Можно продолжать чтение и поиск. Закрытие этого окна не отменяет загрузку. Текущая база сохранена.</source>
        <translation>You can go on reading and searching. Closing this window does not cancel the download. The current library is kept.</translation>
    </message>
    <message>
        <source>Закрыть окно</source>
        <translation>Close window</translation>
    </message>
    <message>
        <source>Прервать загрузку</source>
        <translation>Cancel download</translation>
    </message>
    <message>
        <source>Скачать обновление</source>
        <translation>Download update</translation>
    </message>
    <message>
        <source>Повторить</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>Закрыть для установки</source>
        <translation>Close to install</translation>
    </message>
</context>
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
    <message>
        <source>Не удалось загрузить избранное.
Если проблема повторится, то попробуйте удалить избранное для этой книги.</source>
        <translation>Could not load the favourites.
If this happens again, try deleting the favourites of this book.</translation>
    </message>
    <message>
        <source>Книга не найдена!</source>
        <translation>Book not found!</translation>
    </message>
    <message>
        <source>Раздел книги не найден!(0x89742577)</source>
        <translation>Book section not found!(0x89742577)</translation>
    </message>
    <message>
        <source>Раздел книги не найден!(0x89742575)</source>
        <translation>Book section not found!(0x89742575)</translation>
    </message>
    <message>
        <source>Книга не найдена!(0x89742579)</source>
        <translation>Book not found!(0x89742579)</translation>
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
    <message>
        <source>Не удалось открыть базу данных! Поиск может не работать!</source>
        <translation>Could not open the database! Search may not work!</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Книга недоступна в текущей библиотеке.</source>
        <translation>The book is not available in the current library.</translation>
    </message>
    <message>
        <source>Книга не открыта!</source>
        <translation>No book is open!</translation>
    </message>
    <message>
        <source>Раздел книги не найдена</source>
        <translation>Book section not found</translation>
    </message>
</context>
<context>
    <name>QuestionDlg</name>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Ок</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>ScaleControl</name>
    <message>
        <source>Масштаб:</source>
        <translation>Zoom:</translation>
    </message>
</context>
<context>
    <name>SearchControl</name>
    <message>
        <source>Выберите хотя бы одну книгу, секцию, категорию или словарь для поиска.</source>
        <translation>Choose at least one book, section, category or glossary to search.</translation>
    </message>
    <message>
        <source>Каталог</source>
        <translation>Catalogue</translation>
    </message>
    <message>
        <source>Русский</source>
        <translation>Russian</translation>
    </message>
    <message>
        <source>Английский</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Область поиска</source>
        <translation>Search scope</translation>
    </message>
    <message>
        <source>Санскрит</source>
        <translation>Sanskrit</translation>
    </message>
    <message>
        <source>Перевод</source>
        <translation>Translation</translation>
    </message>
    <message>
        <source>Выбрать источники</source>
        <translation>Choose sources</translation>
    </message>
    <message>
        <source>Выбрать книги</source>
        <translation>Choose books</translation>
    </message>
    <message>
        <source>По книге</source>
        <translation>In this book</translation>
    </message>
</context>
<context>
    <name>SearchInBookStatus</name>
    <message>
        <source>Ошибка при поиске</source>
        <translation>Search error</translation>
    </message>
</context>
<context>
    <name>SearchInputField</name>
    <message>
        <source>Точное слово</source>
        <translation>Exact word</translation>
    </message>
    <message>
        <source>Полное совпадение</source>
        <translation>Whole match</translation>
    </message>
    <message>
        <source>Содержит</source>
        <translation>Contains</translation>
    </message>
    <message>
        <source>Начинается с</source>
        <translation>Starts with</translation>
    </message>
    <message>
        <source>Введите слово</source>
        <translation>Enter a word</translation>
    </message>
    <message>
        <source>Введите запрос</source>
        <translation>Enter a query</translation>
    </message>
</context>
<context>
    <name>SearchSettingsCreator</name>
    <message>
        <source>Нельзя использовать фильтр по каталогу, если язык каталога не соответствует языку поиска!
Фильтр проигнорирован!</source>
        <translation>The catalogue filter cannot be used when the catalogue&apos;s language differs from the search language!
The filter was ignored!</translation>
    </message>
    <message>
        <source>Не удалось начать поиск!(0x54977751)</source>
        <translation>Could not start the search!(0x54977751)</translation>
    </message>
    <message>
        <source>Не удалось начать поиск!(0x54977752)</source>
        <translation>Could not start the search!(0x54977752)</translation>
    </message>
</context>
<context>
    <name>AdvancedSettingsDlg</name>
    <message>
        <source>Настройки</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Масштабирование при большой плотности пикселей</source>
        <translation>Scaling on high pixel density screens</translation>
    </message>
    <message>
        <source>Использовать OpenGL ES</source>
        <translation>Use OpenGL ES</translation>
    </message>
    <message>
        <source>Перезапустите программу для применения изменений</source>
        <translation>Restart the program to apply the changes</translation>
    </message>
    <message>
        <source>Включить отладочные логи</source>
        <translation>Enable debug logs</translation>
    </message>
    <message>
        <source>Другое</source>
        <translation>Other</translation>
    </message>
</context>
<context>
    <name>SettingsDlg</name>
    <message>
        <source>Настройки</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Подождите...</source>
        <translation>Please wait...</translation>
    </message>
    <message>
        <source>Проверка...</source>
        <translation>Checking...</translation>
    </message>
    <message>
        <source>Есть обновления</source>
        <translation>Updates available</translation>
    </message>
    <message>
        <source>Обновлений нет</source>
        <translation>No updates</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>ERROR</source>
        <translation>ERROR</translation>
    </message>
    <message>
        <source>Доступна версия </source>
        <translation>Version available: </translation>
    </message>
    <message>
        <source>Актуальная версия</source>
        <translation>Up to date</translation>
    </message>
    <message>
        <source>Язык интерфейса</source>
        <translation>Interface language</translation>
    </message>
    <message>
        <source>Русский</source>
        <translation>Russian</translation>
    </message>
    <message>
        <source>English (Английский)</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Уровень доступа:</source>
        <translation>Access level:</translation>
    </message>
    <message>
        <source>Гость</source>
        <translation>Guest</translation>
    </message>
    <message>
        <source>Доступ к AI:</source>
        <translation>AI access:</translation>
    </message>
    <message>
        <source>Доступен</source>
        <translation>Available</translation>
    </message>
    <message>
        <source>Нет доступа</source>
        <translation>No access</translation>
    </message>
    <message>
        <source>Версия программы: </source>
        <translation>Program version: </translation>
    </message>
    <message>
        <source>Версия базы книг: от </source>
        <translation>Library version of </translation>
    </message>
    <message>
        <source>База книг: загрузка не завершена</source>
        <translation>Library: download not finished</translation>
    </message>
    <message>
        <source>Масштаб интерфейса:</source>
        <translation>Interface scale:</translation>
    </message>
    <message>
        <source>Другое</source>
        <translation>Other</translation>
    </message>
</context>
<context>
    <name>SpanQueries</name>
    <message>
        <source>Запрос слишком широкий: с его префиксами и масками совпадает больше %1 слов. Добавьте буквы перед «*» или «?».</source>
        <translation>Query too broad: more than %1 words match its prefixes and wildcards. Add letters before “*” or “?”.</translation>
    </message>
</context>
<context>
    <name>Startup</name>
    <message>
        <source>Проверка аккаунта</source>
        <translation>Checking the account</translation>
    </message>
    <message>
        <source>Подготовка библиотеки</source>
        <translation>Preparing the library</translation>
    </message>
    <message>
        <source>Установленные данные сохраняются до завершения проверки новой библиотеки.</source>
        <translation>The installed data is kept until the new library has been checked.</translation>
    </message>
    <message>
        <source>Повторить</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>Войти снова</source>
        <translation>Sign in again</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Открыть установленную библиотеку без сети</source>
        <translation>Open the installed library offline</translation>
    </message>
</context>
<context>
    <name>TabControl</name>
    <message>
        <source>Открыто максимальное количество вкладок!</source>
        <translation>The maximum number of tabs is open!</translation>
    </message>
</context>
<context>
    <name>TabStatus</name>
    <message>
        <source>Ошибка 0x54256972</source>
        <translation>Error 0x54256972</translation>
    </message>
</context>
<context>
    <name>TabWebChannel</name>
    <message>
        <source>Примечание №%1</source>
        <translation>Note %1</translation>
    </message>
</context>
<context>
    <name>TextContextMenu</name>
    <message>
        <source>Вырезать</source>
        <translation>Cut</translation>
    </message>
    <message>
        <source>Копировать</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Вставить</source>
        <translation>Paste</translation>
    </message>
</context>
<context>
    <name>UpdateCompleter</name>
    <message>
        <source>Произошла ошибка при завершении обновлении базы.
При следующем запуске программы будет предпринята повторная попытка.
Текст ошибки: </source>
        <translation>An error occurred while finishing the library update.
The program will try again at its next start.
Error text: </translation>
    </message>
</context>
<context>
    <name>UpdateCompleterImpl</name>
    <message>
        <source>Неизвестная ошибка</source>
        <translation>Unknown error</translation>
    </message>
</context>
<context>
    <name>UpdateCompletingDlg</name>
    <message>
        <source>Завершение обновления</source>
        <translation>Finishing the update</translation>
    </message>
</context>
<context>
    <name>UrlCreator</name>
    <message>
        <source>Книга не найдена!</source>
        <translation>Book not found!</translation>
    </message>
</context>
<context>
    <name>ViewControl</name>
    <message>
        <source>Книга не найдена</source>
        <translation>Book not found</translation>
    </message>
    <message>
        <source>Раздел</source>
        <translation>Section</translation>
    </message>
    <message>
        <source>Глава</source>
        <translation>Chapter</translation>
    </message>
    <message>
        <source>Стих</source>
        <translation>Verse</translation>
    </message>
</context>
<context>
    <name>WBWSearchPageStatus</name>
    <message>
        <source> - Поиск</source>
        <translation> - Search</translation>
    </message>
    <message>
        <source>Поиск</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>Библиотека изменилась или недоступна. Повторите поиск после обновления.</source>
        <translation>The library has changed or is unavailable. Search again after the update.</translation>
    </message>
</context>
<context>
    <name>WebContextMenu</name>
    <message>
        <source>Открыть в новой вкладке</source>
        <translation>Open in a new tab</translation>
    </message>
    <message>
        <source>Назад</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>Вперёд</source>
        <translation>Forward</translation>
    </message>
    <message>
        <source>Отменить</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>Повторить</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>Вырезать</source>
        <translation>Cut</translation>
    </message>
    <message>
        <source>Копировать</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Копировать с источником</source>
        <translation>Copy with source</translation>
    </message>
    <message>
        <source>Вставить</source>
        <translation>Paste</translation>
    </message>
    <message>
        <source>Выделить всё</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>Добавить в избранное</source>
        <translation>Add to favourites</translation>
    </message>
    <message>
        <source>Экспорт всего избранного</source>
        <translation>Export all favourites</translation>
    </message>
    <message>
        <source>Перевести в Google</source>
        <translation>Translate with Google</translation>
    </message>
    <message>
        <source>Убрать выделение</source>
        <translation>Clear selection</translation>
    </message>
</context>
<context>
    <name>WordByWordSearcher</name>
    <message>
        <source>Режим не поддерживается!</source>
        <translation>Mode not supported!</translation>
    </message>
    <message>
        <source>Ничего не указано!</source>
        <translation>Nothing given!</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Индексация</source>
        <translation>Indexing</translation>
    </message>
</context>
</TS>
