-- Kestrel database for SQLite (through the SQLite ODBC driver).
-- Keys are generated (INTEGER PRIMARY KEY AUTOINCREMENT) except cat_id, which
-- the console assigns: declared INT, it is an ordinary column and not an
-- alias of the row id, so a row without it is refused.
-- "current_time" defaults to today's local date as YYYY-MM-DD text, which is
-- what a date bound by the service compares equal to.
-- Statements end with ';' at the end of a line (the script runner splits there).

CREATE TABLE users (
  user_id INTEGER PRIMARY KEY AUTOINCREMENT,
  group_id INTEGER DEFAULT 0,
  username TEXT DEFAULT '',
  fullname TEXT DEFAULT '',
  descrip TEXT DEFAULT '',
  blocked INTEGER DEFAULT 0,
  blockreason INTEGER DEFAULT 0,
  mode INTEGER DEFAULT 0,
  traflim INTEGER DEFAULT 0,
  trafperiod INTEGER DEFAULT 0,
  timelim INTEGER DEFAULT 0,
  timeperiod INTEGER DEFAULT 0,
  maxspeed INTEGER DEFAULT 0,
  grantedspeed INTEGER DEFAULT 0
);
CREATE INDEX users_username ON users (username);

CREATE TABLE groups (
  group_id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT DEFAULT '',
  descrip TEXT DEFAULT '',
  traflim INTEGER DEFAULT 0,
  trafperiod INTEGER DEFAULT 0,
  mode INTEGER DEFAULT 0,
  blocked INTEGER DEFAULT 0,
  blockreason INTEGER DEFAULT 0
);

CREATE TABLE traffic_use (
  traf_id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER DEFAULT 0,
  group_id INTEGER DEFAULT 0,
  period INTEGER DEFAULT 0,
  "current_time" DATE DEFAULT (date('now', 'localtime')),
  data REAL DEFAULT 0,
  senddata REAL DEFAULT 0,
  blocked INTEGER DEFAULT 0
);
CREATE INDEX traffic_use_user ON traffic_use (user_id, period, "current_time");
CREATE INDEX traffic_use_group ON traffic_use (group_id, period, "current_time");
-- The console reads all of a day's rows of every program at once.
CREATE INDEX traffic_use_day ON traffic_use ("current_time", period);

CREATE TABLE time_use (
  time_id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER DEFAULT 0,
  period INTEGER DEFAULT 0,
  "current_time" DATE DEFAULT (date('now', 'localtime')),
  data REAL DEFAULT 0,
  blocked INTEGER DEFAULT 0
);
CREATE INDEX time_use_user ON time_use (user_id, period, "current_time");
CREATE INDEX time_use_day ON time_use ("current_time", period);

CREATE TABLE billing (
  bill_id INTEGER PRIMARY KEY AUTOINCREMENT,
  trafid INTEGER DEFAULT 0,
  time_id INTEGER DEFAULT 0,
  data REAL DEFAULT 0,
  "usage" REAL DEFAULT 0,
  closed INTEGER DEFAULT 0
);
CREATE INDEX billing_trafid ON billing (trafid);
CREATE INDEX billing_time_id ON billing (time_id);

CREATE TABLE HostAccess (
  user_id INTEGER DEFAULT 0,
  accesshost_id INTEGER DEFAULT 0,
  port INTEGER DEFAULT 0,
  access_time TEXT DEFAULT '',
  "action" TEXT DEFAULT '',
  duration REAL DEFAULT 0,
  mb_recv REAL DEFAULT 0,
  mb_send REAL DEFAULT 0,
  catid INTEGER DEFAULT 0,
  blocked INTEGER DEFAULT 0
);
CREATE INDEX hostaccess_user_time ON HostAccess (user_id, access_time);
-- By host, covering what the access log's sites view sums: the view reads
-- each host's accesses from this index alone, and the log of all programs
-- scans it for its days without reading the rows that fall outside them.
CREATE INDEX hostaccess_host ON HostAccess (accesshost_id, access_time, catid, mb_recv, mb_send);

CREATE TABLE _HostsMonitored (
  host_id INTEGER PRIMARY KEY AUTOINCREMENT,
  host_name TEXT DEFAULT ''
);
CREATE INDEX hostsmonitored_name ON _HostsMonitored (host_name);

CREATE TABLE _Hosts (
  host_id INTEGER PRIMARY KEY AUTOINCREMENT,
  host_name TEXT DEFAULT ''
);
CREATE INDEX hosts_name ON _Hosts (host_name);

CREATE TABLE _HostAddresses (
  hostid INTEGER DEFAULT 0,
  ip_addr TEXT DEFAULT '',
  host_type INTEGER DEFAULT 0
);
CREATE INDEX hostaddresses_ip ON _HostAddresses (ip_addr);
CREATE INDEX hostaddresses_host ON _HostAddresses (hostid, host_type);

CREATE TABLE _AccessRules (
  rule_id INTEGER PRIMARY KEY AUTOINCREMENT,
  Type INTEGER DEFAULT 0,
  Descrip TEXT DEFAULT ''
);

CREATE TABLE _RuleObjects (
  rule_id INTEGER DEFAULT 0,
  object_id INTEGER DEFAULT 0,
  type INTEGER DEFAULT 0
);
CREATE INDEX ruleobjects_rule ON _RuleObjects (rule_id);

CREATE TABLE _RuleResources (
  rule_id INTEGER DEFAULT 0,
  resource_id INTEGER DEFAULT 0,
  type INTEGER DEFAULT 0
);
CREATE INDEX ruleresources_rule ON _RuleResources (rule_id, type);

CREATE TABLE _Domains (
  domain_id INTEGER PRIMARY KEY AUTOINCREMENT,
  "domain" TEXT DEFAULT ''
);

CREATE TABLE _SubNetworks (
  net_id INTEGER PRIMARY KEY AUTOINCREMENT,
  net_addr TEXT DEFAULT '',
  net_mask TEXT DEFAULT ''
);

CREATE TABLE _Protocols (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  proto_name TEXT DEFAULT ''
);

CREATE TABLE _Ports (
  proto_id INTEGER DEFAULT 0,
  port_number INTEGER DEFAULT 0
);
CREATE INDEX ports_proto ON _Ports (proto_id);

CREATE TABLE _Times (
  time_id INTEGER PRIMARY KEY AUTOINCREMENT,
  dayofweek INTEGER DEFAULT 0,
  starttime TEXT DEFAULT '',
  stoptime TEXT DEFAULT '',
  group_id INTEGER DEFAULT 0
);

CREATE TABLE _Words (
  word_id INTEGER PRIMARY KEY AUTOINCREMENT,
  word TEXT DEFAULT ''
);

CREATE TABLE _Categories (
  cat_id INT NOT NULL PRIMARY KEY,
  cat_name TEXT DEFAULT ''
);

CREATE TABLE _CategorySites (
  site_name TEXT DEFAULT '',
  site_ip TEXT DEFAULT '',
  cat_id INTEGER DEFAULT 0
);
CREATE INDEX categorysites_name ON _CategorySites (site_name);
CREATE INDEX categorysites_cat ON _CategorySites (cat_id);

CREATE TABLE system (
  SqlName TEXT DEFAULT '',
  SqlPass TEXT DEFAULT '',
  SqlSrvDsn TEXT DEFAULT '',
  UseSqlServer INTEGER DEFAULT 0
);

CREATE TABLE servers (
  server TEXT DEFAULT ''
);

INSERT INTO groups (group_id, name, descrip) VALUES (80, 'New programs', 'Programs the service found by itself');
INSERT INTO system (SqlName, SqlPass, SqlSrvDsn, UseSqlServer) VALUES ('', '', '', 0);
