// A private PostgreSQL 15 server for the outside-database export tests and benchmark: a cluster
// made by initdb in a temporary folder and reachable only through a Unix socket there. The
// server refuses to run as root, so under root it runs as the unprivileged user "nobody".
// Password authentication throughout; the passwords are in a password file of mode 0600 that
// PGPASSFILE names, so that connection strings carry none. Stopped and removed when destroyed.
#pragma once

#include <QProcess>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class TPostgresCluster {
 public:
  static constexpr const char* BinDir = "/usr/lib/postgresql/15/bin";
  static constexpr unsigned ServerUid = 65534;  // nobody, when we are root
  static constexpr const char* Database = "export";
  static constexpr const char* Role = "exporter";
  static constexpr const char* RolePassword = "exp-Secret-42";

  TPostgresCluster() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rlk-pg-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      FError = "mkdtemp failed";
      return;
    }
    FFolder = pattern;
    const std::string superPassword = "pg-Super-17";
    WriteFile(FFolder / "pw", superPassword + "\n", 0600);
    if (::geteuid() == 0 && (::chown(FFolder.c_str(), ServerUid, ServerUid) != 0 ||
                             ::chown((FFolder / "pw").c_str(), ServerUid, ServerUid) != 0))
    {
      FError = "chown of the cluster folder failed";
      return;
    }
    PasswordFile = (FFolder / "pgpass").string();
    WriteFile(PasswordFile,
              "*:*:*:postgres:" + superPassword + "\n*:*:*:" + std::string(Role) + ":" + RolePassword + "\n", 0600);
    ::setenv("PGPASSFILE", PasswordFile.c_str(), 1);
    QuietDriverLog();
    if (!RunAsServer("initdb", {"-D", Data(), "-U", "postgres", "-A", "scram-sha-256", "--pwfile",
                                (FFolder / "pw").string(), "-E", "UTF8", "--locale=C.UTF-8"}))
      return;
    if (!RunAsServer("pg_ctl", {"-D", Data(), "-o", "-k " + FFolder.string() + " -c listen_addresses= -p 5432",
                                "-w", "-t", "60", "-l", (FFolder / "server.log").string(), "start"}))
      return;
    FStarted = true;
    if (!Psql(std::string("CREATE ROLE ") + Role + " LOGIN PASSWORD '" + RolePassword + "'", "postgres") ||
        !Psql(std::string("CREATE DATABASE ") + Database + " OWNER " + Role, "postgres"))
      return;
    FRunning = true;
  }
  ~TPostgresCluster() {
    if (FStarted) RunAsServer("pg_ctl", {"-D", Data(), "-m", "immediate", "-w", "stop"});
    if (!FFolder.empty()) std::filesystem::remove_all(FFolder);
  }
  TPostgresCluster(const TPostgresCluster&) = delete;
  TPostgresCluster& operator=(const TPostgresCluster&) = delete;

  bool Running() const { return FRunning; }
  // Why the server is not running (with the tool's output), for the failing test's message.
  const std::string& Error() const { return FError; }
  std::string SocketFolder() const { return FFolder.string(); }

  // Runs SQL through psql as the superuser in the export database (or another); the output of
  // psql -At (UTF-8), in Output; false when psql failed.
  bool Psql(const std::string& sqlUtf8, const std::string& database = Database) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QString(BinDir) + "/psql",
            {"-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-h", QString::fromStdString(FFolder.string()), "-U",
             "postgres", "-d", QString::fromStdString(database), "-c", QString::fromStdString(sqlUtf8)});
    const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    Output = p.readAll().toStdString();
    while (!Output.empty() && Output.back() == '\n') Output.pop_back();
    if (!ok) FError = "psql failed: " + Output;
    return ok;
  }
  std::string Output;

  // The ODBC connection string of the export database as the exporting role, without a password.
  std::string ConnectionString() const {
    return "Driver={PostgreSQL Unicode};Servername=" + FFolder.string() + ";Port=5432;Database=" + Database +
           ";Username=" + Role;
  }
  std::string PasswordFile;

 private:
  std::string Data() const { return (FFolder / "data").string(); }
  // Debian's entry of the PostgreSQL driver turns its communication log on (CommLog=1), and the
  // driver then leaves a psqlodbc_*.log in /tmp for every process that connected; a connection
  // string cannot turn that global setting off. This process reads a copy of the driver list with
  // the log off instead (set before its first ODBC call, which is when unixODBC looks).
  void QuietDriverLog() {
    std::ifstream in("/etc/odbcinst.ini");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at = text.find("CommLog=1"); at != std::string::npos; at = text.find("CommLog=1", at))
      text.replace(at, 9, "CommLog=0");
    WriteFile(FFolder / "odbcinst.ini", text, 0644);
    ::setenv("ODBCSYSINI", FFolder.c_str(), 1);
  }
  static void WriteFile(const std::filesystem::path& path, const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
  }
  bool RunAsServer(const std::string& tool, const std::vector<std::string>& arguments) {
    QStringList args;
    for (const std::string& a : arguments) args << QString::fromStdString(a);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QString program = QString(BinDir) + "/" + QString::fromStdString(tool);
    if (::geteuid() == 0) {
      QStringList all = {"--reuid=" + QString::number(ServerUid), "--regid=" + QString::number(ServerUid),
                         "--clear-groups", program};
      p.start("/usr/bin/setpriv", all + args);
    } else {
      p.start(program, args);
    }
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok) {
      std::ifstream log(FFolder / "server.log");
      std::string serverLog((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
      FError = tool + " failed (" + p.errorString().toStdString() + "): " + p.readAll().toStdString() + serverLog;
    }
    return ok;
  }

  std::filesystem::path FFolder;
  std::string FError;
  bool FStarted = false;
  bool FRunning = false;
};
