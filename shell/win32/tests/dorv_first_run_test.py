#!/usr/bin/env python3
"""Dorv.exe's first run on a machine where it was just installed, under load.

Each run has a Wine prefix of its own, a copy of one booted just before the runs, so
Dorv.exe is the first program that prefix runs (no settings, fonts or registry of an earlier
run), and every run goes at once, side by side, which is the load: a scheduled pass (/g /x)
over two rows, EURUSD H1 from 2003-07-15 10:00 and GBPUSD D1, against a test server that spoils the second block
request of its connection, once for each way of spoiling it and each block size, every other
one also answering the tables' keys after their records. What the
folder holds afterwards is read from its files: every bar the server answered for a good
block, once, in time order, the masters' first and last dates those of the bars, each
item's load date at its last bar.

  dorv_first_run_test.py DORV.exe WIN-DRIVER.exe ZYR-TEST-SERVER.exe MS-FOLDER-LIST.exe

The test server and the folder lister run in the suite's own prefix (scripts/wine-env.sh);
the booted prefix, the runs' prefixes and folders are made under the system's temporary
folder and removed;
with DORV_FIRST_RUN_KEEP set to a folder, those of the runs that failed are copied there
first (without their prefixes).
"""
import datetime
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

DORV, DRIVER, SERVER, LISTER = sys.argv[1:5]
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
MODES = ["garbage", "epoch", "huge", "backwards", "before-start", "silence"]
BLOCKS = [7, 512]
FIRST_HOUR = 5  # the market's first hourly bar starts at 05:00; the row has them to 10:00
# Longest a run may take: the boot, the tables, the first pass's ten seconds and, for an
# answer that never comes, the pass's 120 s, on a busy machine.
RUN_LIMIT_S = 540
# The servers that answer the tables' keys late send them this long after their request,
# by when the tables' records have come.
KEYS_DELAY_MS = 3000


def wine_env(prefix=None):
    """The environment of the suite's Wine of the build's width, in prefix when given."""
    script = os.path.join(ROOT, "scripts", "wine-env.sh")
    out = subprocess.run(["bash", "-c", 'source "$0" >/dev/null && env -0', script], check=True,
                         capture_output=True, env=os.environ).stdout
    env = dict(item.split("=", 1) for item in out.decode().split("\0") if "=" in item)
    if prefix:
        env["WINEPREFIX"] = prefix
    return env


SUITE = wine_env()
LOADER = SUITE["WINELOADER"]


def booted_prefix(prefix):
    """A prefix booted afresh, with the null graphics driver, its server gone."""
    env = wine_env(prefix)
    env["WINEDEBUG"] = "-all"
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        subprocess.run([LOADER, "wineboot", "-i"], env=env, check=True, **quiet)
        subprocess.run([LOADER, "reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Graphics", "/d", "null", "/f"],
                       env=env, check=True, **quiet)
    finally:
        # Until the server has gone the registry it holds is not all on disk.
        subprocess.run(["wineserver", "-k"], env=env, **quiet)
        subprocess.run(["wineserver", "-w"], env=env, **quiet)
    return prefix


def copy_prefix(source, target):
    """A copy of a booted prefix: the same as a boot of its own, at a fraction of a boot's
    time. The boot's DLLs and programs in the system folder, most of its size and never
    written by a run, are hard links."""
    system = os.path.join(source, "drive_c", "windows", "system32")

    def link_or_copy(src, dst):
        if os.path.commonpath([src, system]) == system:
            os.link(src, dst)
        else:
            shutil.copy2(src, dst)

    shutil.copytree(source, target, symlinks=True, copy_function=link_or_copy)


def registry_file(keys):
    """A registry file for "reg import" that sets these string values: {key: {name: value}}."""
    def quoted(text):
        return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'
    text = "REGEDIT4\n"
    for key, values in keys.items():
        text += f"\n[{key}]\n" + "".join(f"{quoted(name)}={quoted(value)}\n" for name, value in values.items())
    return text


def delphi(t):
    """A date-time as the item lists keep it: days since 1899-12-30."""
    return (t - datetime.datetime(1899, 12, 30)).total_seconds() / 86400


def from_delphi(days):
    return datetime.datetime(1899, 12, 30) + datetime.timedelta(days=days)


def market(block):
    lines = ["item,EURUSD,0.0001,Euro", "item,GBPUSD,0.0001,Pound"]
    hours = []
    for h in range(10 - FIRST_HOUR + 2 * block + 3):
        start = datetime.datetime(2003, 7, 15, FIRST_HOUR) + datetime.timedelta(hours=h)
        p = 1.1 + h / 10000
        lines.append(f"EURUSD,60,{start:%Y-%m-%d %H:%M},{p:.4f},{p + 0.001:.4f},{p - 0.001:.4f},{p + 0.0005:.5f},{100 + h}")
        hours.append(start)
    days = []
    for d in range(2, 16):
        day = datetime.datetime(2003, 7, d)
        if day.weekday() >= 5:
            continue
        p = 1.6 + d / 1000
        lines.append(f"GBPUSD,1440,{day:%Y-%m-%d},{p:.4f},{p + 0.01:.4f},{p - 0.01:.4f},{p:.4f},{900 + d}")
        days.append(day)
    return "\n".join(lines) + "\n", hours, days


def item_list(rows):
    """An IMASTER file: an empty header line, then one "field;value" line each, a blank line
    after each item (numbers with the stored comma)."""
    text = "\r\n"
    for name, period_text, period, load in rows:
        fields = [("Name", name), ("Period", str(period)), ("Active", "True"), ("Symbol", name),
                  ("LoadDate", repr(delphi(load)).replace(".", ",")), ("Reserved", ""),
                  ("PeriodStr", period_text), ("IsNew", "False"), ("IsExpired", "False")]
        text += "".join(f"{k};{v}\r\n" for k, v in fields) + "\r\n"
    return text


def listed_load_dates(folder):
    dates, name = {}, None
    with open(os.path.join(folder, "IMASTER"), encoding="latin-1", newline="") as f:
        for line in f.read().split("\r\n"):
            key, _, value = line.partition(";")
            if key == "Name":
                name = value
            elif key == "LoadDate" and name:
                dates[name] = from_delphi(float(value.replace(",", ".")))
    return dates


def masters(folder):
    """EMASTER's first and last bar times by symbol (floats YYYMMDD and HHMMSS at 64 to 76)."""
    entries = {}
    with open(os.path.join(folder, "EMASTER"), "rb") as f:
        data = f.read()

    def when(record, at):
        d, t = (round(x) for x in struct.unpack_from("<ff", record, at))
        return datetime.datetime(1900 + d // 10000, d // 100 % 100, d % 100, t // 10000, t // 100 % 100)

    for at in range(192, len(data) - 191, 192):
        record = data[at:at + 192]
        symbol = record[11:25].split(b"\0")[0].decode("latin-1").strip()
        entries[symbol] = (when(record, 64), when(record, 72))
    return entries


def folder_bars(folder):
    """The bars of each security as the lister reads them: their times."""
    out = subprocess.run([LOADER, LISTER, "--bars", "Z:" + folder.replace("/", "\\")], env=SUITE,
                         capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=120)
    if out.returncode != 0:
        raise RuntimeError(f"the folder cannot be read: {out.stderr.strip()}")
    bars, symbol = {}, None
    for line in out.stdout.splitlines():
        head = re.match(r"^(\S+)\s+\S+\s+\d+ bars", line)
        if head:
            symbol = head.group(1)
            bars[symbol] = []
            continue
        bar = re.match(r"^\s+(\d{4}-\d\d-\d\d \d\d:\d\d) ", line)
        if bar and symbol:
            bars[symbol].append(datetime.datetime.strptime(bar.group(1), "%Y-%m-%d %H:%M"))
    return bars


class Run:
    def __init__(self, top, booted, mode, block, late_keys):
        self.booted = booted
        self.mode, self.block, self.late_keys = mode, block, late_keys
        self.name = f"{mode}-b{block}" + ("-late-keys" if late_keys else "")
        self.base = os.path.join(top, self.name)
        self.folder = os.path.join(self.base, "data") + "/"
        self.failures = []
        self.log = ""
        self.closed = False
        self.env = self.server = None

    def fail(self, text):
        self.failures.append(text)

    def win(self, path):
        return "Z:" + path.replace("/", "\\")

    def run(self):
        try:
            self._run()
        except Exception as e:  # reported as this run's failure, the others go on
            self.fail(f"the run broke off: {e!r}")

    def _run(self):
        os.makedirs(self.folder)
        text, self.hours, self.days = market(self.block)
        market_file = os.path.join(self.base, "market.txt")
        with open(market_file, "w") as f:
            f.write(text)
        with open(os.path.join(self.folder, "IMASTER"), "w", newline="") as f:
            f.write(item_list([("EURUSD", "H1", 3600, datetime.datetime(2003, 7, 15, 10)),
                               ("GBPUSD", "D1", 86400, datetime.datetime(2003, 7, 1))]))
        prefix = os.path.join(self.base, "prefix")
        copy_prefix(self.booted, prefix)
        env = self.env = wine_env(prefix)
        env["WINEDEBUG"] = "-all"
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # The source's folder of the runs of small blocks as a user may type it, without the
            # separator at its end.
            source_folder = self.win(self.folder)
            if self.block < 512:
                source_folder = source_folder.rstrip("\\")
            settings = os.path.join(self.base, "settings.reg")
            with open(settings, "w", newline="\r\n") as f:
                f.write(registry_file({r"HKEY_CURRENT_USER\SOFTWARE\Kavro\Dorv4": {
                                           "KeepConnection": "1", "MSPath": self.win(self.folder)},
                                       r"HKEY_CURRENT_USER\SOFTWARE\Kavro\Dorv4\Sources\0": {
                                           "Active": "True", "Directory": source_folder, "Source": "Kavro"}}))
            subprocess.run([LOADER, "reg", "import", self.win(settings)], env=env, check=True, **quiet)
            # The settings' server goes: the program starts the prefix's first server after them.
            subprocess.run(["wineserver", "-k"], env=env, **quiet)
            subprocess.run(["wineserver", "-w"], env=env, **quiet)
            self._download(env, market_file)
        finally:
            # Until the prefix's server has gone, the locks it holds for the programs it ran
            # keep the folder from being read.
            subprocess.run(["wineserver", "-k"], env=env, **quiet)
            subprocess.run(["wineserver", "-w"], env=env, **quiet)
        # A program that never ran its pass leaves nothing to read.
        if not self.failures:
            self._check()

    def _download(self, env, market_file):
        server = self.server = subprocess.Popen([LOADER, SERVER, "--port", "0", "--user", "dtrader:s3cret", "--market",
                                   self.win(market_file), "--until", "2003-07-16 12:00", "--quotes", "demo",
                                   "--spoil-block", f"2={self.mode}"] +
                                  (["--keys-delay", str(KEYS_DELAY_MS)] if self.late_keys else []),
                                  env=SUITE, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True)
        try:
            said = server.stdout.readline()
            port = re.search(r":(\d+)\s*$", said)
            if not port:
                self.fail(f"the test server did not start: {said!r}")
                return
            program = os.path.join(self.base, "program")
            os.makedirs(program)
            shutil.copy(DORV, program)
            dorv = subprocess.Popen([LOADER, os.path.join(program, os.path.basename(DORV)), "/u:dtrader",
                                     "/p:s3cret", f"/s:127.0.0.1:{port.group(1)}", f"/b:{self.block}", "/g", "/x", "/u"],
                                    env=env, cwd=program, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            # The question before the close is answered as a person would.
            # Its lines say which boxes it answered.
            self.watched = os.path.join(self.base, "watch.txt")
            with open(self.watched, "w") as said:
                watcher = subprocess.Popen([LOADER, DRIVER, "watch", "TDorvWnd", "--answer", "Are you sure=Yes",
                                            "--timeout", str(RUN_LIMIT_S * 1000)], env=env,
                                           stdin=subprocess.DEVNULL, stdout=said, stderr=subprocess.STDOUT)
            # The log file (u) gets each line as the log window does; read from here, it costs
            # the runs nothing, where a Wine process reading the window every few seconds in
            # every prefix was a good part of their load.
            message_log = os.path.join(program, "message.log")

            def logged():
                try:
                    with open(message_log, encoding="latin-1") as f:
                        return f.read()
                except OSError:
                    return ""

            until = time.monotonic() + RUN_LIMIT_S
            while time.monotonic() < until and dorv.poll() is None:
                self.log = logged()
                if "Stop download." in self.log:
                    break
                time.sleep(1)
            self.log = logged()
            # A pass that reached the end of the table closes the program (x), often before
            # its last lines are read here; one ended by the answer's deadline or by a packet
            # it could not read leaves it open.
            self.closed = dorv.poll() is not None
            if self.closed and not self.log:
                self.fail(f"Dorv.exe ended (exit code {dorv.returncode}) before its log showed a line")
            elif not self.closed and "Stop download." not in self.log:
                self.fail("the pass did not end")
            ends = self.mode != "silence" and "!!! Error processing packet" not in self.log
            if not self.closed:
                try:
                    dorv.wait(timeout=60 if ends else 5)
                    self.closed = True
                except subprocess.TimeoutExpired:
                    if ends:
                        with open(self.watched) as said:
                            boxes = said.read().strip()
                        self.fail("Dorv.exe did not close after its pass (the watcher: " +
                                  (boxes or "no box answered") + ("" if watcher.poll() is None else ", ended") + ")")
            for p in (dorv, watcher):
                if p.poll() is None:
                    p.kill()
                    p.wait()
            # Every line, also those written after the last reading.
            self.log = logged() or self.log
        finally:
            server.kill()
            server.wait()

    def end(self):
        """Ends what the run may still run: its test server and the programs of its prefix."""
        if self.server and self.server.poll() is None:
            self.server.kill()
            self.server.wait()
        if self.env:
            subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)

    def _check(self):
        if "Nothing to download." in self.log:
            self.fail("nothing to download")
        if os.path.exists(os.path.join(self.folder, "~MSFL.USR")):
            self.fail("the folder was left open")
        bars = folder_bars(self.folder)
        listed = listed_load_dates(self.folder)
        stored = masters(self.folder) if os.path.exists(os.path.join(self.folder, "EMASTER")) else {}
        eurusd = bars.get("EURUSD", [])
        # The first block, answered and good, is in the folder whatever came after it; every
        # bar there is one the server served, once, in order, from the row's load date on.
        want = [h + datetime.timedelta(hours=1) for h in self.hours[10 - FIRST_HOUR:]]
        if eurusd != want[:len(eurusd)]:
            self.fail(f"EURUSD holds {[str(t) for t in eurusd[:3]]}... ({len(eurusd)} bars), not the served bars "
                      f"from {want[0]} on")
        elif len(eurusd) < self.block:
            self.fail(f"EURUSD holds {len(eurusd)} bars, not the first block's {self.block}")
        elif self.mode == "silence" and len(eurusd) != self.block:
            self.fail(f"EURUSD holds {len(eurusd)} bars after a second answer that never came")
        gbpusd = bars.get("GBPUSD", [])
        if gbpusd != self.days[:len(gbpusd)]:
            self.fail(f"GBPUSD holds {[str(t) for t in gbpusd[:3]]}..., not the served days")
        went_on = self.closed or (self.mode != "silence" and "!!! Error processing packet" not in self.log)
        if went_on and len(gbpusd) != len(self.days):
            self.fail(f"GBPUSD holds {len(gbpusd)} of the {len(self.days)} bars the server answered")
        for name, held, first_load in [("EURUSD", eurusd, datetime.datetime(2003, 7, 15, 10)),
                                       ("GBPUSD", gbpusd, datetime.datetime(2003, 7, 1))]:
            load = listed.get(name)
            want_load = held[-1] if held else first_load
            if load is None or abs((load - want_load).total_seconds()) > 1:
                self.fail(f"{name}'s load date is {load}, not {want_load}")
            if held and stored.get(name) != (held[0], held[-1]):
                self.fail(f"{name}'s masters give {stored.get(name)}, its bars {held[0]} to {held[-1]}")


def main():
    top = tempfile.mkdtemp(prefix="dorv-first-run-")
    runs = []

    # Ended from outside (a time limit), the test still ends its runs' programs and removes
    # their prefixes.
    def terminated(signum, frame):
        raise SystemExit(128 + signum)

    signal.signal(signal.SIGTERM, terminated)
    try:
        booted = booted_prefix(os.path.join(top, "booted"))
        # Every other run's server answers the tables' keys late, after their records.
        runs = [Run(top, booted, mode, block, (i + j) % 2 == 0) for j, block in enumerate(BLOCKS)
                for i, mode in enumerate(MODES)]
        threads = [threading.Thread(target=r.run, daemon=True) for r in runs]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        failed = [r for r in runs if r.failures]
        keep = os.environ.get("DORV_FIRST_RUN_KEEP")
        if keep and failed:
            for r in failed:
                shutil.copytree(r.base, os.path.join(keep, r.name), ignore=shutil.ignore_patterns("prefix"), dirs_exist_ok=True)
        for r in runs:
            print(f"{r.name}: {'; '.join(r.failures) if r.failures else 'ok'}")
        for r in failed:
            print(f"--- the log of {r.name}:\n{r.log}")
        print(f"(Dorv.exe {os.path.basename(DORV)}, Wine {SUITE.get('DORV_WINE_WIDTH', '?')}-bit)")
        return 1 if failed else 0
    finally:
        for r in runs:
            r.end()
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
