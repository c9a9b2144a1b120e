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
</TS>
