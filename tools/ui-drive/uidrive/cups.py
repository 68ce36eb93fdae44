"""A CUPS server of the suite's own: a cupsd with its configuration, spool
and socket in a temporary folder, serving one queue of the CUPS-PDF driver
whose output folder is the suite's. The client finds it through
CUPS_SERVER."""

import os
import shutil
import subprocess
import tempfile
import time

CUPSD = "/usr/sbin/cupsd"
PDF_BACKEND = "/usr/lib/cups/backend/cups-pdf"
PDF_DRIVER = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"
# The CUPS-PDF driver reads an instance's settings only from here.
PDF_SETTINGS = "/etc/cups"


def usable():
    return (os.geteuid() == 0 and os.access(CUPSD, os.X_OK) and os.path.exists(PDF_BACKEND)
            and os.access(PDF_DRIVER, os.R_OK) and os.access(PDF_SETTINGS, os.W_OK)
            and shutil.which("pdftotext") is not None and shutil.which("lpstat") is not None)


class PrivateCups:
    def __init__(self):
        # Under /tmp itself: the server's filters run as another user and
        # must reach the spool.
        self.root = tempfile.mkdtemp(prefix="norvane-drive-cups-", dir="/tmp")
        os.chmod(self.root, 0o755)
        for folder in ("etc/ppd", "spool", "cache", "state", "log", "tmp", "out", "home"):
            os.makedirs(os.path.join(self.root, folder))
        os.chmod(os.path.join(self.root, "tmp"), 0o1777)
        self.out = os.path.join(self.root, "out")
        os.chmod(self.out, 0o777)
        self.socket = os.path.join(self.root, "cups.sock")
        self.queue = f"NorvaneDrive{os.getpid()}"
        instance = f"norvanedrive{os.getpid()}"
        r = self.root
        self._write("etc/cupsd.conf",
                    f"Listen {self.socket}\nLogLevel warn\nBrowsing No\nWebInterface No\n"
                    "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n"
                    "</Location>\n<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                    "  </Limit>\n</Policy>\n")
        self._write("etc/cups-files.conf",
                    f"ServerRoot {r}/etc\nRequestRoot {r}/spool\nCacheDir {r}/cache\n"
                    f"StateDir {r}/state\nTempDir {r}/tmp\nErrorLog {r}/log/error_log\n"
                    f"AccessLog {r}/log/access_log\nPageLog {r}/log/page_log\n"
                    f"Printcap {r}/printcap\n")
        shutil.copyfile(PDF_DRIVER, os.path.join(r, "etc/ppd", self.queue + ".ppd"))
        self._write("etc/printers.conf",
                    f"<DefaultPrinter {self.queue}>\nInfo Norvane drive queue\n"
                    f"DeviceURI cups-pdf:/{instance}\nState Idle\nAccepting Yes\n"
                    "</DefaultPrinter>\n")
        self.settings = os.path.join(PDF_SETTINGS, f"cups-pdf-{instance}.conf")
        with open(self.settings, "w") as out:
            out.write(f"Out {self.out}\nAnonDirName {self.out}\nLabel 0\n")
        env = {"HOME": f"{r}/home", "XDG_CONFIG_HOME": f"{r}/home",
               "XDG_CACHE_HOME": f"{r}/home", "LANG": "C",
               "PATH": "/usr/sbin:/usr/bin:/sbin:/bin"}
        self.server = subprocess.Popen(
            [CUPSD, "-f", "-c", f"{r}/etc/cupsd.conf", "-s", f"{r}/etc/cups-files.conf"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.env = {"CUPS_SERVER": self.socket}

    def _write(self, relative, text):
        with open(os.path.join(self.root, relative), "w") as out:
            out.write(text)

    def wait_ready(self, timeout=60.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            shown = subprocess.run(["lpstat", "-h", self.socket, "-p"], capture_output=True,
                                   text=True, check=False).stdout
            if self.queue in shown:
                return True
            time.sleep(0.2)
        return False

    def printed(self):
        """The PDFs the queue has written so far."""
        return sorted(os.path.join(self.out, name) for name in os.listdir(self.out)
                      if name.endswith(".pdf"))

    def close(self):
        self.server.terminate()
        try:
            self.server.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()
        if os.path.exists(self.settings):
            os.remove(self.settings)
        shutil.rmtree(self.root, ignore_errors=True)


def start():
    """A private server when this machine can run one, else None."""
    if not usable():
        return None
    cups = PrivateCups()
    if not cups.wait_ready():
        cups.close()
        return None
    return cups
