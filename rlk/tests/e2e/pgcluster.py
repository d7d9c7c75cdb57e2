"""A private PostgreSQL 15 server for the end-to-end run's outside export: a cluster made by initdb
in a temporary folder, reachable only through a Unix socket there, with password authentication;
the passwords live in a password file of mode 0600 that PGPASSFILE names, so that connection
strings carry none. The server refuses to run as root, so under root it runs as "nobody"."""
import os
import shutil
import subprocess
import tempfile

BIN_DIR = "/usr/lib/postgresql/15/bin"
SERVER_UID = 65534  # nobody
DATABASE = "export"
ROLE = "exporter"


class PostgresCluster:
    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="rlk-e2e-pg-")
        os.chmod(self.folder, 0o755)
        self.started = False
        super_password = os.urandom(12).hex()
        self.role_password = os.urandom(12).hex()
        self._write(os.path.join(self.folder, "pw"), super_password + "\n")
        if os.geteuid() == 0:
            os.chown(self.folder, SERVER_UID, SERVER_UID)
            os.chown(os.path.join(self.folder, "pw"), SERVER_UID, SERVER_UID)
        self.password_file = os.path.join(self.folder, "pgpass")
        self._write(self.password_file, "*:*:*:postgres:%s\n*:*:*:%s:%s\n" % (super_password, ROLE, self.role_password))
        self.data = os.path.join(self.folder, "data")
        self._as_server("initdb", "-D", self.data, "-U", "postgres", "-A", "scram-sha-256", "--pwfile",
                        os.path.join(self.folder, "pw"), "-E", "UTF8", "--locale=C.UTF-8")
        self._as_server("pg_ctl", "-D", self.data, "-o", "-k %s -c listen_addresses= -p 5432" % self.folder, "-w",
                        "-t", "60", "-l", os.path.join(self.folder, "server.log"), "start")
        self.started = True
        self.psql("CREATE ROLE %s LOGIN PASSWORD '%s'" % (ROLE, self.role_password), database="postgres")
        self.psql("CREATE DATABASE %s OWNER %s" % (DATABASE, ROLE), database="postgres")

    @staticmethod
    def _write(path, text):
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write(text)

    def _as_server(self, tool, *args):
        argv = [os.path.join(BIN_DIR, tool)] + list(args)
        if os.geteuid() == 0:
            argv = ["/usr/bin/setpriv", "--reuid=%d" % SERVER_UID, "--regid=%d" % SERVER_UID, "--clear-groups"] + argv
        done = subprocess.run(argv, capture_output=True, text=True, cwd=self.folder)
        if done.returncode != 0:
            raise RuntimeError("%s failed: %s%s" % (tool, done.stdout, done.stderr))

    def environment(self):
        return dict(os.environ, PGPASSFILE=self.password_file)

    def psql(self, sql, database=DATABASE, user="postgres"):
        """Runs SQL through psql; its -At output (UTF-8)."""
        done = subprocess.run(["psql", "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-h", self.folder, "-U", user, "-d",
                               database, "-c", sql], capture_output=True, text=True, env=self.environment())
        if done.returncode != 0:
            raise RuntimeError("psql failed: " + done.stderr)
        return done.stdout

    def connection_string(self):
        """The ODBC connection string of the export database as the exporting role, without a password."""
        return "Driver={PostgreSQL Unicode};Servername=%s;Port=5432;Database=%s;Username=%s" % (
            self.folder, DATABASE, ROLE)

    def quiet_driver_folder(self):
        """A folder for ODBCSYSINI whose driver list is the system's with the PostgreSQL driver's
        communication log off: Debian's entry turns it on, and the driver then leaves a
        psqlodbc_*.log in /tmp for every process that connected."""
        with open("/etc/odbcinst.ini", encoding="utf-8") as f:
            text = f.read().replace("CommLog=1", "CommLog=0")
        with open(os.path.join(self.folder, "odbcinst.ini"), "w", encoding="utf-8") as f:
            f.write(text)
        return self.folder

    def stop(self):
        if self.started:
            self.started = False
            try:
                self._as_server("pg_ctl", "-D", self.data, "-m", "immediate", "-w", "stop")
            except RuntimeError:
                pass
        shutil.rmtree(self.folder, ignore_errors=True)
