<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Messages</name>
    <message>
        <source>Windows registry error detected! You need to reinstall Kestrel!</source>
        <translation>Обнаружена ошибка реестра Windows! Необходимо переустановить Kestrel!</translation>
    </message>
    <message>
        <source>Local database error. Please, check ODBC end registry settings.</source>
        <translation>Ошибка локальной базы данных. Проверьте, пожалуйста, настройки ODBC и реестра.</translation>
    </message>
    <message>
        <source>MS Sql Server database error, using local database for working!</source>
        <translation>Ошибка базы данных MS SQL Server, для работы используется локальная база данных!</translation>
    </message>
    <message>
        <source>Kestrel server service is not running. Try to start it?</source>
        <translation>Служба Kestrel server не запущена. Попробовать запустить её?</translation>
    </message>
    <message>
        <source>Local server connection error! Check DCOM settings.</source>
        <translation>Ошибка подключения к локальному серверу! Проверьте настройки DCOM.</translation>
    </message>
    <message>
        <source>Hello! It is the first logon. You need to generate and enter your new password.</source>
        <translation>Здравствуйте! Это первый вход. Вам нужно придумать и ввести новый пароль.</translation>
    </message>
    <message>
        <source>Password must be at least 8 symbols long</source>
        <translation>Пароль должен содержать не менее 8 символов</translation>
    </message>
    <message>
        <source>Entered password is wrong, please try again...</source>
        <translation>Введён неверный пароль, попробуйте ещё раз...</translation>
    </message>
    <message>
        <source>Please, enter the same password for verification.</source>
        <translation>Пожалуйста, введите тот же пароль ещё раз для проверки.</translation>
    </message>
    <message>
        <source>Verification password does not match your new password, please, try again...</source>
        <translation>Пароль для проверки не совпадает с новым паролем, попробуйте ещё раз...</translation>
    </message>
    <message>
        <source>Remote server connection error: </source>
        <translation>Ошибка подключения к удалённому серверу: </translation>
    </message>
    <message>
        <source>Local server connect error! Check DCOM settings.</source>
        <translation>Ошибка соединения с локальным сервером! Проверьте настройки DCOM.</translation>
    </message>
    <message>
        <source>Local server connect error! Unable to restore connection!</source>
        <translation>Ошибка соединения с локальным сервером! Не удаётся восстановить соединение!</translation>
    </message>
    <message>
        <source>Can not connect to &apos;Kestrel server&apos; service! Please, check that service is running.</source>
        <translation>Не удаётся подключиться к службе «Kestrel server»! Проверьте, пожалуйста, что служба запущена.</translation>
    </message>
    <message>
        <source>Lost connection to &apos;Kestrel server&apos; service!</source>
        <translation>Потеряно соединение со службой «Kestrel server»!</translation>
    </message>
    <message>
        <source>Connection to &apos;Kestrel server&apos; service&apos; restored</source>
        <translation>Соединение со службой «Kestrel server» восстановлено</translation>
    </message>
    <message>
        <source>Error accessing Windows service manager!</source>
        <translation>Ошибка доступа к диспетчеру служб Windows!</translation>
    </message>
    <message>
        <source>Error accessing Kestrel Server service!</source>
        <translation>Ошибка доступа к службе Kestrel Server!</translation>
    </message>
    <message>
        <source>Error stopping Kestrel Server service!</source>
        <translation>Ошибка остановки службы Kestrel Server!</translation>
    </message>
    <message>
        <source>Error starting Kestrel Server service!</source>
        <translation>Ошибка запуска службы Kestrel Server!</translation>
    </message>
    <message>
        <source>Connecting Kestrel Server service...</source>
        <translation>Подключение к службе Kestrel Server...</translation>
    </message>
    <message>
        <source>Stopping Kestrel Server service...</source>
        <translation>Остановка службы Kestrel Server...</translation>
    </message>
    <message>
        <source>Starting Kestrel Server service...</source>
        <translation>Запуск службы Kestrel Server...</translation>
    </message>
    <message>
        <source>Attention! New update of program is available. Try to download and install it now?</source>
        <translation>Внимание! Доступно новое обновление программы. Загрузить и установить его сейчас?</translation>
    </message>
    <message>
        <source>Please, select program from the list.</source>
        <translation>Пожалуйста, выберите программу из списка.</translation>
    </message>
    <message>
        <source>Interface settings are installed by default. Please, restart the program.</source>
        <translation>Установлены настройки интерфейса по умолчанию. Пожалуйста, перезапустите программу.</translation>
    </message>
    <message>
        <source>Too many detected sites in database! Output stopped becouse this list do not represent self-descriptiveness. Please, use &apos;User sites&apos; to add site to the rules manually.</source>
        <translation>Слишком много обнаруженных сайтов в базе данных! Вывод остановлен, так как такой список теряет наглядность. Пожалуйста, используйте &apos;Сайты пользователя&apos;, чтобы добавить сайт в правила вручную.</translation>
    </message>
    <message>
        <source>Please, enter domain name.</source>
        <translation>Пожалуйста, введите имя домена.</translation>
    </message>
    <message>
        <source>Entered name is duplicated. Please, enter another domain name.</source>
        <translation>Введённое имя уже есть. Пожалуйста, введите другое имя домена.</translation>
    </message>
    <message>
        <source>Please, enter host name!</source>
        <translation>Пожалуйста, введите имя сайта!</translation>
    </message>
    <message>
        <source>Entered name is duplicated. Please, enter another host name.</source>
        <translation>Введённое имя уже есть. Пожалуйста, введите другое имя сайта.</translation>
    </message>
    <message>
        <source>Entered subnet is duplicated. Please, enter another subnet address and mask.</source>
        <translation>Введённая подсеть уже есть. Пожалуйста, введите другой адрес и маску подсети.</translation>
    </message>
    <message>
        <source>Please, enter protocol name.</source>
        <translation>Пожалуйста, введите имя протокола.</translation>
    </message>
    <message>
        <source>Entered protocol is duplicated. Please, enter another protocol name.</source>
        <translation>Введённый протокол уже есть. Пожалуйста, введите другое имя протокола.</translation>
    </message>
    <message>
        <source>Can not detect host IP address!</source>
        <translation>Не удаётся определить IP-адрес сайта!</translation>
    </message>
    <message>
        <source>This IP address already is in the list.</source>
        <translation>Этот IP-адрес уже есть в списке.</translation>
    </message>
    <message>
        <source>Entered port already is in the list.</source>
        <translation>Введённый порт уже есть в списке.</translation>
    </message>
    <message>
        <source>Please, add at least one protocol port.</source>
        <translation>Пожалуйста, добавьте хотя бы один порт протокола.</translation>
    </message>
    <message>
        <source>Do you want to delete selected object? This object will be deleted from all rules also.</source>
        <translation>Удалить выбранный объект? Этот объект будет удалён и из всех правил.</translation>
    </message>
    <message>
        <source>Are you sure do delete that site?</source>
        <translation>Вы уверены, что хотите удалить этот сайт?</translation>
    </message>
    <message>
        <source>Please, select the rule first.</source>
        <translation>Пожалуйста, сначала выберите правило.</translation>
    </message>
    <message>
        <source>This rule is at down of the list.</source>
        <translation>Это правило находится в конце списка.</translation>
    </message>
    <message>
        <source>This rule is at up of the list.</source>
        <translation>Это правило находится в начале списка.</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the selected rule?</source>
        <translation>Вы уверены, что хотите удалить выбранное правило?</translation>
    </message>
    <message>
        <source>The new access policy is accepted!</source>
        <translation>Новая политика доступа принята!</translation>
    </message>
</context>
<context>
    <name>kestrel::console::CCatDlg</name>
    <message>
        <source>Add new user category</source>
        <translation>Добавить новую категорию пользователя</translation>
    </message>
    <message>
        <source>Category properties</source>
        <translation>Свойства категории</translation>
    </message>
    <message>
        <source>Enter category name</source>
        <translation>Введите имя категории</translation>
    </message>
    <message>
        <source>Category name</source>
        <translation>Имя категории</translation>
    </message>
    <message>
        <source>You can not view or edit standart categories</source>
        <translation>Стандартные категории нельзя просматривать или изменять</translation>
    </message>
    <message>
        <source>Site</source>
        <translation>Сайт</translation>
    </message>
    <message>
        <source>IP address</source>
        <translation>IP-адрес</translation>
    </message>
    <message>
        <source>Add site</source>
        <translation>Добавить сайт</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
</context>
<context>
    <name>kestrel::console::CHostMonitor</name>
    <message>
        <source>Access log contains more than 10000 records. Please, set another smaller time period.</source>
        <translation>Журнал доступа содержит более 10000 записей. Пожалуйста, задайте меньший период времени.</translation>
    </message>
    <message>
        <source>Web site already have category! To change user&apos;s web site categories please use &apos;Rules Administrator&apos;</source>
        <translation>У сайта уже есть категория! Чтобы изменить категории сайтов, используйте &apos;Администратор правил&apos;</translation>
    </message>
    <message>
        <source>Access log</source>
        <translation>Журнал доступа</translation>
    </message>
    <message>
        <source>View sites only</source>
        <translation>Только сайты</translation>
    </message>
    <message>
        <source>View sites and pages</source>
        <translation>Сайты и страницы</translation>
    </message>
    <message>
        <source>From</source>
        <translation>С</translation>
    </message>
    <message>
        <source>to</source>
        <translation>по</translation>
    </message>
    <message>
        <source>Host</source>
        <translation>Хост</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Запрос</translation>
    </message>
    <message>
        <source>Category</source>
        <translation>Категория</translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation>Протокол</translation>
    </message>
    <message>
        <source>Time of access</source>
        <translation>Время доступа</translation>
    </message>
    <message>
        <source>Resv, Kb</source>
        <translation>Получено, Кб</translation>
    </message>
    <message>
        <source>Sent, Kb</source>
        <translation>Отправлено, Кб</translation>
    </message>
    <message>
        <source>Hits</source>
        <translation>Обращений</translation>
    </message>
    <message>
        <source>Last time of access</source>
        <translation>Последний доступ</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Open web site</source>
        <translation>Открыть сайт</translation>
    </message>
    <message>
        <source>Open web page</source>
        <translation>Открыть страницу</translation>
    </message>
    <message>
        <source>Set category</source>
        <translation>Задать категорию</translation>
    </message>
</context>
<context>
    <name>kestrel::console::CHostsDlg</name>
    <message>
        <source>Add new site</source>
        <translation>Добавить новый сайт</translation>
    </message>
    <message>
        <source>Site properties</source>
        <translation>Свойства сайта</translation>
    </message>
    <message>
        <source>Enter site name</source>
        <translation>Введите имя сайта</translation>
    </message>
    <message>
        <source>Site name</source>
        <translation>Имя сайта</translation>
    </message>
    <message>
        <source>Get IP addresses through DNS</source>
        <translation>Получить IP-адреса через DNS</translation>
    </message>
    <message>
        <source>Enter IP address manually</source>
        <translation>Ввести IP-адрес вручную</translation>
    </message>
</context>
<context>
    <name>kestrel::console::CKestrelGenOptHttpData</name>
    <message>
        <source>Enter file extension!</source>
        <translation>Введите расширение файла!</translation>
    </message>
    <message>
        <source>This file extension already exist!</source>
        <translation>Такое расширение файла уже есть в списке!</translation>
    </message>
    <message>
        <source>File extensions list</source>
        <translation>Список расширений файлов</translation>
    </message>
    <message>
        <source>Enter file extention:</source>
        <translation>Введите расширение файла:</translation>
    </message>
    <message>
        <source>Add to list</source>
        <translation>Добавить в список</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
</context>
<context>
    <name>kestrel::console::CMainFrame</name>
    <message>
        <source>Kestrel</source>
        <translation>Kestrel</translation>
    </message>
    <message>
        <source>&amp;Restart service</source>
        <translation>&amp;Перезапустить службу</translation>
    </message>
    <message>
        <source>Stop and start the Kestrel server service</source>
        <translation>Остановить и снова запустить службу Kestrel server</translation>
    </message>
    <message>
        <source>&amp;Apply rules</source>
        <translation>&amp;Применить правила</translation>
    </message>
    <message>
        <source>Send the access rules to the service now</source>
        <translation>Отправить правила доступа службе сейчас</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>В&amp;ыход</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Файл</translation>
    </message>
    <message>
        <source>&amp;Service</source>
        <translation>&amp;Служба</translation>
    </message>
    <message>
        <source>&amp;Window</source>
        <translation>&amp;Окно</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Справка</translation>
    </message>
    <message>
        <source>Standard</source>
        <translation>Стандартная</translation>
    </message>
    <message>
        <source>Internet Objects</source>
        <translation>Объекты Интернета</translation>
    </message>
    <message>
        <source>Programs &amp; Computer</source>
        <translation>Программы и компьютер</translation>
    </message>
    <message>
        <source>Access rules</source>
        <translation>Правила доступа</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Параметры</translation>
    </message>
    <message>
        <source>Version of update: </source>
        <translation>Версия обновления: </translation>
    </message>
    <message>
        <source>About Kestrel</source>
        <translation>О программе Kestrel</translation>
    </message>
    <message>
        <source>Rules</source>
        <translation>Правила</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Вид</translation>
    </message>
    <message>
        <source>Main toolbar</source>
        <translation>Главная панель инструментов</translation>
    </message>
    <message>
        <source>Rules toolbar</source>
        <translation>Панель правил</translation>
    </message>
    <message>
        <source>Status string</source>
        <translation>Строка состояния</translation>
    </message>
    <message>
        <source>View Styles</source>
        <translation>Стили оформления</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>Синий</translation>
    </message>
    <message>
        <source>Black</source>
        <translation>Чёрный</translation>
    </message>
    <message>
        <source>Navy</source>
        <translation>Тёмно-синий</translation>
    </message>
    <message>
        <source>Moon</source>
        <translation>Лунный</translation>
    </message>
    <message>
        <source>Set view to default</source>
        <translation>Вид по умолчанию</translation>
    </message>
    <message>
        <source>Sites in Categories</source>
        <translation>Сайты в категориях</translation>
    </message>
    <message>
        <source>About</source>
        <translation>О программе</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Руководство</translation>
    </message>
    <message>
        <source>Apply rules &amp;silently</source>
        <translation>Применить правила &amp;без сообщения</translation>
    </message>
    <message>
        <source>Send the access rules to the service now, without a message</source>
        <translation>Отправить правила доступа службе сейчас, без сообщения</translation>
    </message>
    <message>
        <source>&amp;Rules</source>
        <translation>П&amp;равила</translation>
    </message>
</context>
<context>
    <name>kestrel::console::CNameDlg</name>
    <message>
        <source>Add new domain</source>
        <translation>Добавить новый домен</translation>
    </message>
    <message>
        <source>Domain properties</source>
        <translation>Свойства домена</translation>
    </message>
    <message>
        <source>Enter domain name (for example, domain.com)</source>
        <translation>Введите имя домена (например, domain.com)</translation>
    </message>
    <message>
        <source>Domain name</source>
        <translation>Имя домена</translation>
    </message>
    <message>
        <source>Add new URL part</source>
        <translation>Добавить новую часть URL</translation>
    </message>
    <message>
        <source>URL part properties</source>
        <translation>Свойства части URL</translation>
    </message>
    <message>
        <source>Enter new URL part</source>
        <translation>Введите новую часть URL</translation>
    </message>
    <message>
        <source>URL part</source>
        <translation>Часть URL</translation>
    </message>
</context>
<context>
    <name>kestrel::console::CNetAddrDlg</name>
    <message>
        <source>Add new subnet</source>
        <translation>Добавить новую подсеть</translation>
    </message>
    <message>
        <source>Subnet properties</source>
        <translation>Свойства подсети</translation>
    </message>
    <message>
        <source>Add subnetwork address and subnet mask</source>
        <translation>Введите адрес и маску подсети</translation>
    </message>
    <message>
        <source>Subnetwork address and mask</source>
        <translation>Адрес и маска подсети</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Адрес</translation>
    </message>
    <message>
        <source>Mask</source>
        <translation>Маска</translation>
    </message>
</context>
<context>
    <name>kestrel::console::COptions</name>
    <message>
        <source>Options</source>
        <translation>Параметры</translation>
    </message>
    <message>
        <source>Block access, if:</source>
        <translation>Блокировать доступ, если:</translation>
    </message>
    <message>
        <source>New program found, for this program.</source>
        <translation>Найдена новая программа, для этой программы.</translation>
    </message>
    <message>
        <source>Errors in system module, for all.</source>
        <translation>Ошибки в системном модуле, для всех.</translation>
    </message>
    <message>
        <source>No connection to URL server, for all.</source>
        <translation>Нет связи с сервером URL, для всех.</translation>
    </message>
    <message>
        <source>Mode of sites logging</source>
        <translation>Режим журнала сайтов</translation>
    </message>
    <message>
        <source>Log sites and pages with selected extensions.</source>
        <translation>Записывать сайты и страницы с выбранными расширениями.</translation>
    </message>
    <message>
        <source>Log sites and pages except selected extensions.</source>
        <translation>Записывать сайты и страницы, кроме выбранных расширений.</translation>
    </message>
    <message>
        <source>Log all data (recomended only for testing).</source>
        <translation>Записывать все данные (рекомендуется только для проверки).</translation>
    </message>
    <message>
        <source>Extensions</source>
        <translation>Расширения</translation>
    </message>
</context>
<context>
    <name>kestrel::console::CPass</name>
    <message>
        <source>Password</source>
        <translation>Пароль</translation>
    </message>
    <message>
        <source>Enter the administrator&apos;s password:</source>
        <translation>Введите пароль администратора:</translation>
    </message>
</context>
<context>
    <name>kestrel::console::CProgramPropertySheet</name>
    <message>
        <source>Properties of program</source>
        <translation>Свойства программы</translation>
    </message>
    <message>
        <source>Main properties</source>
        <translation>Основные свойства</translation>
    </message>
    <message>
        <source>Limits</source>
        <translation>Лимиты</translation>
    </message>
</context>
<context>
    <name>kestrel::console::CPropProgram</name>
    <message>
        <source>Program name:</source>
        <translation>Имя программы:</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Изменить</translation>
    </message>
    <message>
        <source>Full path to executable:</source>
        <translation>Полный путь к исполняемому файлу:</translation>
    </message>
    <message>
        <source>Status of access</source>
        <translation>Состояние доступа</translation>
    </message>
    <message>
        <source>Deny internet access</source>
        <translation>Запретить доступ в Интернет</translation>
    </message>
    <message>
        <source>Internet access granted!</source>
        <translation>Доступ в Интернет разрешён!</translation>
    </message>
    <message>
        <source>Internet access denied! User blocked by the group.</source>
        <translation>Доступ в Интернет запрещён! Программа заблокирована группой.</translation>
    </message>
    <message>
        <source>Internet access denied! User blocked by the traffic or time limits.</source>
        <translation>Доступ в Интернет запрещён! Программа заблокирована по лимитам трафика или времени.</translation>
    </message>
    <message>
        <source>Internet access denied! User blocked by manual block.</source>
        <translation>Доступ в Интернет запрещён! Программа заблокирована вручную.</translation>
    </message>
</context>
<context>
    <name>kestrel::console::CPropProgramLim</name>
    <message>
        <source>Limit time</source>
        <translation>Ограничить время</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>День</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Месяц</translation>
    </message>
    <message>
        <source>Hours per</source>
        <translation>часов за</translation>
    </message>
    <message>
        <source>Limit traffic</source>
        <translation>Ограничить трафик</translation>
    </message>
    <message>
        <source>Megabites per</source>
        <translation>мегабайт за</translation>
    </message>
    <message>
        <source>Limits statistics</source>
        <translation>Статистика лимитов</translation>
    </message>
    <message>
        <source>Usage charts</source>
        <translation>Графики использования</translation>
    </message>
</context>
<context>
    <name>kestrel::console::CPropProgramLimStat</name>
    <message>
        <source>Limits statistics</source>
        <translation>Статистика лимитов</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Limit</source>
        <translation>Лимит</translation>
    </message>
    <message>
        <source>Used</source>
        <translation>Использовано</translation>
    </message>
    <message>
        <source>Remains</source>
        <translation>Осталось</translation>
    </message>
    <message>
        <source>Limit date</source>
        <translation>Дата лимита</translation>
    </message>
    <message>
        <source>Traffic, Mb</source>
        <translation>Трафик, Мб</translation>
    </message>
    <message>
        <source>Time, H:M</source>
        <translation>Время, Ч:М</translation>
    </message>
</context>
<context>
    <name>kestrel::console::CProtoDlg</name>
    <message>
        <source>Add new protocol</source>
        <translation>Добавить новый протокол</translation>
    </message>
    <message>
        <source>Protocol properties</source>
        <translation>Свойства протокола</translation>
    </message>
    <message>
        <source>Enter new protocol name</source>
        <translation>Введите имя нового протокола</translation>
    </message>
    <message>
        <source>Protocol name</source>
        <translation>Имя протокола</translation>
    </message>
    <message>
        <source>Add port</source>
        <translation>Добавить порт</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
</context>
<context>
    <name>kestrel::console::CRulesDlg</name>
    <message>
        <source>Rule properties</source>
        <translation>Свойства правила</translation>
    </message>
    <message>
        <source>Categories</source>
        <translation>Категории</translation>
    </message>
    <message>
        <source>Domains</source>
        <translation>Домены</translation>
    </message>
    <message>
        <source>Detected sites</source>
        <translation>Обнаруженные сайты</translation>
    </message>
    <message>
        <source>User defined sites</source>
        <translation>Сайты пользователя</translation>
    </message>
    <message>
        <source>Subnets</source>
        <translation>Подсети</translation>
    </message>
    <message>
        <source>Protocols</source>
        <translation>Протоколы</translation>
    </message>
    <message>
        <source>URL parts</source>
        <translation>Части URL</translation>
    </message>
    <message>
        <source>Time of access</source>
        <translation>Время доступа</translation>
    </message>
    <message>
        <source>Internet programs</source>
        <translation>Интернет-программы</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>Id</source>
        <translation>Код</translation>
    </message>
    <message>
        <source>Delete selected</source>
        <translation>Удалить выбранное</translation>
    </message>
    <message>
        <source>ANY</source>
        <translation>ЛЮБЫЕ</translation>
    </message>
</context>
<context>
    <name>kestrel::console::CSelCat</name>
    <message>
        <source>Select category</source>
        <translation>Выбор категории</translation>
    </message>
    <message>
        <source>Category</source>
        <translation>Категория</translation>
    </message>
</context>
<context>
    <name>kestrel::console::CSiteInCat</name>
    <message>
        <source>Site</source>
        <translation>Сайт</translation>
    </message>
    <message>
        <source>Category</source>
        <translation>Категория</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Sites in Categories</source>
        <translation>Сайты в категориях</translation>
    </message>
    <message>
        <source>Categorised sites</source>
        <translation>Сайты с категорией</translation>
    </message>
    <message>
        <source>Sites without category</source>
        <translation>Сайты без категории</translation>
    </message>
    <message>
        <source>Add site</source>
        <translation>Добавить сайт</translation>
    </message>
    <message>
        <source>Delete site</source>
        <translation>Удалить сайт</translation>
    </message>
    <message>
        <source>Set category</source>
        <translation>Задать категорию</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Открыть</translation>
    </message>
    <message>
        <source>Adding the new site</source>
        <translation>Добавление нового сайта</translation>
    </message>
</context>
<context>
    <name>kestrel::console::CTimeDlg</name>
    <message>
        <source>Add new time of access interval</source>
        <translation>Добавить новый интервал времени доступа</translation>
    </message>
    <message>
        <source>Time of access interval properties</source>
        <translation>Свойства интервала времени доступа</translation>
    </message>
    <message>
        <source>Enter new time of access interval</source>
        <translation>Введите новый интервал времени доступа</translation>
    </message>
    <message>
        <source>Days of week and time interval</source>
        <translation>Дни недели и интервал времени</translation>
    </message>
    <message>
        <source>Monday</source>
        <translation>Понедельник</translation>
    </message>
    <message>
        <source>Tuesday</source>
        <translation>Вторник</translation>
    </message>
    <message>
        <source>Wednesday</source>
        <translation>Среда</translation>
    </message>
    <message>
        <source>Thursday</source>
        <translation>Четверг</translation>
    </message>
    <message>
        <source>Friday</source>
        <translation>Пятница</translation>
    </message>
    <message>
        <source>Saturday</source>
        <translation>Суббота</translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation>Воскресенье</translation>
    </message>
    <message>
        <source>From</source>
        <translation>С</translation>
    </message>
    <message>
        <source>To</source>
        <translation>По</translation>
    </message>
</context>
<context>
    <name>kestrel::console::CUsageChartView</name>
    <message>
        <source>Usage of My computer</source>
        <translation>Использование: Мой компьютер</translation>
    </message>
    <message>
        <source>Usage of %1</source>
        <translation>Использование: %1</translation>
    </message>
    <message>
        <source>Last 12 months</source>
        <translation>Последние 12 месяцев</translation>
    </message>
    <message>
        <source>Last 31 days</source>
        <translation>Последний 31 день</translation>
    </message>
    <message>
        <source>Traffic, Mb</source>
        <translation>Трафик, Мб</translation>
    </message>
    <message>
        <source>Received, Mb</source>
        <translation>Получено, Мб</translation>
    </message>
    <message>
        <source>Sent, Mb</source>
        <translation>Отправлено, Мб</translation>
    </message>
    <message>
        <source>Allowance, Mb</source>
        <translation>Лимит, Мб</translation>
    </message>
    <message>
        <source>Online, hours</source>
        <translation>В сети, часов</translation>
    </message>
    <message>
        <source>Allowance, hours</source>
        <translation>Лимит, часов</translation>
    </message>
</context>
<context>
    <name>kestrel::console::CUserObjectView</name>
    <message>
        <source>Refresh</source>
        <translation>Обновить</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>Свойства</translation>
    </message>
    <message>
        <source>Access log</source>
        <translation>Журнал доступа</translation>
    </message>
    <message>
        <source>Internet Programs</source>
        <translation>Программы Интернета</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>Recieved, Mb</source>
        <translation>Получено, Мб</translation>
    </message>
    <message>
        <source>Sent, Mb</source>
        <translation>Отправлено, Мб</translation>
    </message>
    <message>
        <source>My Computer</source>
        <translation>Мой компьютер</translation>
    </message>
    <message>
        <source>My computer</source>
        <translation>Мой компьютер</translation>
    </message>
    <message>
        <source>Usage</source>
        <translation>Использование</translation>
    </message>
</context>
<context>
    <name>kestrel::console::CViewRulesListCtrl</name>
    <message>
        <source>Rule</source>
        <translation>Правило</translation>
    </message>
    <message>
        <source>Programs</source>
        <translation>Программы</translation>
    </message>
    <message>
        <source>Internet objects</source>
        <translation>Объекты Интернета</translation>
    </message>
    <message>
        <source>Grant access</source>
        <translation>Разрешить доступ</translation>
    </message>
    <message>
        <source>Deny access</source>
        <translation>Запретить доступ</translation>
    </message>
    <message>
        <source>Enable rule</source>
        <translation>Включить правило</translation>
    </message>
    <message>
        <source>Disable rule</source>
        <translation>Отключить правило</translation>
    </message>
    <message>
        <source>Create new</source>
        <translation>Создать новое</translation>
    </message>
    <message>
        <source>Delete selected</source>
        <translation>Удалить выбранное</translation>
    </message>
    <message>
        <source>Move up</source>
        <translation>Переместить вверх</translation>
    </message>
    <message>
        <source>Move down</source>
        <translation>Переместить вниз</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>Свойства</translation>
    </message>
    <message>
        <source>My computer</source>
        <translation>Мой компьютер</translation>
    </message>
    <message>
        <source>ANY</source>
        <translation>ЛЮБЫЕ</translation>
    </message>
</context>
<context>
    <name>kestrel::console::CViewTree</name>
    <message>
        <source>Internet</source>
        <translation>Интернет</translation>
    </message>
    <message>
        <source>Categories</source>
        <translation>Категории</translation>
    </message>
    <message>
        <source>Domain names</source>
        <translation>Доменные имена</translation>
    </message>
    <message>
        <source>Internet sites</source>
        <translation>Сайты Интернета</translation>
    </message>
    <message>
        <source>Detected sites</source>
        <translation>Обнаруженные сайты</translation>
    </message>
    <message>
        <source>User defined sites</source>
        <translation>Сайты пользователя</translation>
    </message>
    <message>
        <source>Subnets</source>
        <translation>Подсети</translation>
    </message>
    <message>
        <source>Protocols</source>
        <translation>Протоколы</translation>
    </message>
    <message>
        <source>URL parts</source>
        <translation>Части URL</translation>
    </message>
    <message>
        <source>Time of access</source>
        <translation>Время доступа</translation>
    </message>
    <message>
        <source>Add object</source>
        <translation>Добавить объект</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>Свойства</translation>
    </message>
    <message>
        <source>Delete selected</source>
        <translation>Удалить выбранное</translation>
    </message>
</context>
<context>
    <name>kestrel::console::ProgramTableModel</name>
    <message>
        <source>Program name</source>
        <translation>Имя программы</translation>
    </message>
    <message>
        <source>Full path to executable file</source>
        <translation>Полный путь к исполняемому файлу</translation>
    </message>
    <message>
        <source>Recieved, Mb</source>
        <translation>Получено, Мб</translation>
    </message>
    <message>
        <source>Sent, Mb</source>
        <translation>Отправлено, Мб</translation>
    </message>
</context>
</TS>
