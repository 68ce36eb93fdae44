"""One driving session: a virtual X server with a window manager, a private
home with the engine registered in it, sample databases, and the client
started and stopped on them.

Everything the session starts is its own: the harness makes itself a child
subreaper, so the engine the client activates stays below it, and the
session ends every process it started (and any left below it) when it
closes, whether the run passed or not.
"""

import ctypes
import gzip
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

PR_SET_CHILD_SUBREAPER = 36
# The samples' validated fields, as ./run.sh loads them: a card's year in
# a range, a package's priority one of the words of a list.
YEAR_VALIDATOR = "Year=1:1000:2099"
PRIORITY_VALIDATOR = "Priority=0:required important standard optional extra"

# Lines of the trace log that mean the client failed, whatever it shows.
FAILURE_MARKS = (
    "Exception code:",
    "Exception leaving the client",
    "Consistency check failed",
    "Norvane will now halt.",
)


class DriveError(Exception):
    """A step's check failed, or the client crashed or hung."""


def _become_subreaper():
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def _descendants(root_pid):
    """Every live process below root_pid, deepest first."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as stat:
                fields = stat.read().rsplit(b")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    order = []

    def walk(pid):
        for child in children.get(pid, []):
            walk(child)
            order.append(child)

    walk(root_pid)
    return order


def _command(pid):
    try:
        with open(f"/proc/{pid}/comm", encoding="utf-8") as comm:
            return comm.read().strip()
    except OSError:
        return ""


class Session:
    """The X server, window manager, private home and samples of one run."""

    def __init__(self, build, workdir=None, screen="1280x1024x24"):
        self.build = os.path.abspath(build)
        self.engine = os.path.join(self.build, "Engine/service/qorv3eng")
        self.probe = os.path.join(self.build, "tools/engine-probe/engine-probe")
        self.client_program = os.path.join(self.build, "Client/Program/Source/program/norvane3")
        for program in (self.engine, self.probe, self.client_program):
            if not os.access(program, os.X_OK):
                raise DriveError(f"{program} is not built")
        for tool in ("Xvfb", "openbox", "import"):
            if shutil.which(tool) is None:
                raise DriveError(f"{tool} is missing: scripts/install-deps.sh installs it")
        self.keep = workdir is not None
        self.dir = workdir or tempfile.mkdtemp(prefix="ui-drive-")
        os.makedirs(self.dir, exist_ok=True)
        self.screen = screen
        self.processes = []
        self.loaded = {}  # database path: the records the sample saved into it
        self.display = None
        self.env = None
        _become_subreaper()

    # --- start and stop -------------------------------------------------

    def start(self):
        home = os.path.join(self.dir, "home")
        runtime = os.path.join(home, "runtime")
        for folder in (home, os.path.join(home, "config"), runtime):
            os.makedirs(folder, exist_ok=True)
        os.chmod(runtime, 0o700)
        self.logs = os.path.join(home, "Documents/Norvane/Logs")
        self.log = os.path.join(self.logs, "Norvane.log")
        env = {
            key: value
            for key, value in os.environ.items()
            if not key.startswith(("QT_", "XDG_", "DISPLAY", "WAYLAND"))
        }
        env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb")
        self.env = env
        self._start_x()
        self._start_window_manager()
        self.run([self.engine, "-regserver"])

    def _start_x(self):
        read_end, write_end = os.pipe()
        server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.screen,
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.dir, "xvfb.log"), "wb"))
        os.close(write_end)
        self.processes.append(server)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline or server.poll() is not None:
                raise DriveError("the X server did not start (see xvfb.log)")
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        self.env["DISPLAY"] = self.display

    def _start_window_manager(self):
        manager = subprocess.Popen(
            ["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.dir, "openbox.log"), "wb"))
        self.processes.append(manager)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            check = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                   env=self.env, capture_output=True, text=True)
            if "window id" in check.stdout:
                return
            time.sleep(0.1)
        raise DriveError("the window manager did not start (see openbox.log)")

    def close(self):
        """Ends everything the session started, the engine among it."""
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
        for process in reversed(self.processes):
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        for pid in _descendants(os.getpid()):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        while True:
            try:
                if os.waitpid(-1, os.WNOHANG) == (0, 0):
                    break
            except ChildProcessError:
                break
        if not self.keep:
            shutil.rmtree(self.dir, ignore_errors=True)

    # --- helpers --------------------------------------------------------

    def run(self, command, **kwargs):
        result = subprocess.run(command, env=self.env, capture_output=True, text=True, **kwargs)
        if result.returncode != 0:
            raise DriveError(f"{' '.join(command)} failed ({result.returncode}):\n"
                             f"{result.stdout}{result.stderr}")
        return result.stdout

    def sample_cards(self, csv, name="cards"):
        """The four-card sample; returns the path of its .fil."""
        return self._load(name, csv, YEAR_VALIDATOR)

    def sample_packages(self, gz, count=None):
        """The package records (the first count of them, or all); returns the
        path of the .fil, or None when the data file is absent."""
        if not os.path.exists(gz):
            return None
        csv = os.path.join(self.dir, "packages.csv")
        with gzip.open(gz, "rt", encoding="utf-8", newline="") as source, \
                open(csv, "w", encoding="utf-8", newline="") as target:
            if count is None:
                shutil.copyfileobj(source, target)
            else:
                import csv as csvmodule
                reader = csvmodule.reader(source)
                writer = csvmodule.writer(target, lineterminator="\n")
                for index, row in enumerate(reader):
                    if index > count:
                        break
                    writer.writerow(row)
        return self._load("packages", csv, PRIORITY_VALIDATOR)

    def _load(self, name, csv, validator):
        path = os.path.join(self.dir, name)
        said = self.run([self.probe, "load", path, csv, "--validator", validator], timeout=600)
        saved = re.search(r"(\d+) records saved", said)
        if saved is None:
            raise DriveError(f"engine-probe load {name} said no count:\n{said}")
        self.loaded[path + ".fil"] = int(saved.group(1))
        return path + ".fil"

    def sample_killed_mid_load(self, gz, seconds=2.5):
        """The package records loaded until the engine is killed (SIGKILL)
        after seconds: a database the engine died in. Its path, or None
        without the data file."""
        if not os.path.exists(gz):
            return None
        csv = os.path.join(self.dir, "killed.csv")
        with gzip.open(gz, "rb") as source, open(csv, "wb") as target:
            shutil.copyfileobj(source, target)
        path = os.path.join(self.dir, "killed")
        loader = subprocess.Popen([self.probe, "load", path, csv], env=self.env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(seconds)
        engines = [pid for pid in _descendants(os.getpid()) if _command(pid) == "qorv3eng"]
        if not engines or loader.poll() is not None:
            loader.kill()
            raise DriveError("the load ended before its engine could be killed")
        for pid in engines:
            os.kill(pid, signal.SIGKILL)
        loader.wait(timeout=60)
        return path + ".fil"

    def sample_pictures(self, count=3):
        """Cards whose picture field names a stored sample picture each
        (client-probe make-picture), the last card none; returns the path
        of the .fil."""
        maker = os.path.join(self.build, "tools/client-probe/client-probe")
        rows = ["Title,Picture"]
        for n in range(count):
            picture = os.path.join(self.dir, f"sample{n}.pic")
            self.run([maker, "make-picture", picture, str(n)])
            rows.append(f"Picture {n + 1},{picture}")
        rows.append("No picture,")
        csv = os.path.join(self.dir, "pictures.csv")
        with open(csv, "w", encoding="utf-8") as target:
            target.write("\n".join(rows) + "\n")
        path = os.path.join(self.dir, "pictures")
        said = self.run([self.probe, "load", path, csv, "--pictures", "Picture"], timeout=600)
        saved = re.search(r"(\d+) records saved", said)
        if saved is None:
            raise DriveError(f"engine-probe load pictures said no count:\n{said}")
        database = path + ".fil"
        self.loaded[database] = int(saved.group(1))
        # The stored pictures' names, as the cards' picture field holds them.
        dump = self.run([self.probe, "dump", database[:-len(".fil")]], timeout=120)
        self.picture_names = [line.split("\t")[2] for line in dump.splitlines()
                              if line.count("\t") == 2 and line.split("\t")[1] == "2"]
        return database

    def sample_options(self):
        """Two cards whose Answer field shows as option buttons (Y=Yes
        N=No), the first holding Y; returns the path of the .fil."""
        return self._load_rows("options", "Title,Answer\nFirst card,Y\nSecond card,N\n",
                               ["--control", "Answer=RadioButtons:Y=Yes N=No"])

    def sample_dropdown(self):
        """Two cards whose Answer field (codes Y and N) shows as a drop-down
        list of Yes and No."""
        return self._load_rows("dropdown", "Title,Answer\nFirst card,Y\nSecond card,N\n",
                               ["--control", "Answer=ComboBox:Y=Yes N=No"])

    def _load_rows(self, name, text, options):
        """A database of the CSV text loaded with engine-probe's options;
        the path of its .fil."""
        csv = os.path.join(self.dir, f"{name}.csv")
        with open(csv, "w", encoding="utf-8") as target:
            target.write(text)
        path = os.path.join(self.dir, name)
        said = self.run([self.probe, "load", path, csv] + options, timeout=600)
        saved = re.search(r"(\d+) records saved", said)
        if saved is None:
            raise DriveError(f"engine-probe load {name} said no count:\n{said}")
        self.loaded[path + ".fil"] = int(saved.group(1))
        return path + ".fil"

    def sample_plain(self, name):
        """Two cards of a title each, in a database of that name: for a
        road that needs a database no other road has changed."""
        return self._load_rows(name, "Title\nFirst card\nSecond card\n", [])

    def sample_one_title(self, name, title):
        """One card of the title, in a database of that name."""
        return self._load_rows(name, f"Title\n{title}\n", [])

    def sample_maintenance(self):
        """Two cards whose format file marks their Old field deleted."""
        return self._load_rows("maint", "Title,Code,Old\nFirst card,400638133393,gone one\n"
                               "Second card,978020137962,gone two\n", ["--deleted", "Old"])

    def sample_field_controls(self):
        """Two cards showing their Code as an EAN-13 code (the check digit
        calculated), with a picture button that plays the macro "Greeting"."""
        return self._load_rows("controls", "Title,Code\nFirst card,400638133393\n"
                               "Second card,978020137962\n",
                               ["--barcode", "Code", "--button", "Greeting"])

    def sample_protected(self):
        """Two cards whose format file carries protection data in force and
        two shared lists, the Colour field's words taken from "colours"."""
        return self._load_rows("guarded", "Title,Colour,Old\nFirst card,red,gone one\n"
                               "Second card,green,gone two\n",
                               ["--validator", "Colour=0:@colours",
                                "--shared-list", "colours=red green blue",
                                "--shared-list", "unused=x y z", "--protection", "4660"])

    def log_text(self):
        """The trace log and any crash log the client renamed it to."""
        text = ""
        if os.path.isdir(self.logs):
            for name in sorted(os.listdir(self.logs)):
                if name.endswith(".log"):
                    with open(os.path.join(self.logs, name), encoding="utf-8",
                              errors="replace") as log:
                        text += log.read()
        return text

    def crash_logs(self):
        if not os.path.isdir(self.logs):
            return []
        return [name for name in os.listdir(self.logs)
                if name.startswith("C") and name.endswith(".log")]

    def failure_in_log(self):
        """The first failure mark's line with the lines after it, else None."""
        lines = self.log_text().splitlines()
        for index, line in enumerate(lines):
            if any(mark in line for mark in FAILURE_MARKS):
                return "\n".join(lines[index:index + 40])
        crashes = self.crash_logs()
        if crashes:
            return f"crash log {crashes[0]} was written"
        return None

    def screenshot(self, path):
        subprocess.run(["import", "-display", self.display, "-window", "root", path],
                       env=self.env, check=True, capture_output=True)
        return path


class Client:
    """norvane3 on one database, started and stopped by the session."""

    def __init__(self, session, databases, extra_env=None, keep_workspace=False, processors=None):
        self.session = session
        self.databases = databases
        # Each run starts on no workspace of its own unless it is to come
        # back: the client saves its windows there when it ends.
        workspace = os.path.join(os.path.dirname(session.logs), "Norvane.qvw")
        if not keep_workspace and os.path.exists(workspace):
            os.unlink(workspace)
        env = dict(session.env)
        env.update(extra_env or {})
        os.makedirs(session.logs, exist_ok=True)
        if os.path.exists(session.log):
            os.unlink(session.log)
        self.output = open(os.path.join(session.dir, "norvane3.out"), "ab")
        command = [session.client_program, *databases]
        if processors:
            command = ["taskset", "-c", processors, *command]
        self.process = subprocess.Popen(command, env=env,
                                        stdout=self.output, stderr=self.output)
        session.processes.append(self.process)

    @property
    def pid(self):
        return self.process.pid

    def alive(self):
        return self.process.poll() is None

    def wait_for_log(self, text, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.session.log_text():
                return True
            if not self.alive():
                return False
            time.sleep(0.05)
        return False

    def wait_exit(self, timeout=20):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
