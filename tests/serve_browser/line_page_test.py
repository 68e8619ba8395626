#!/usr/bin/python3
"""The line's page end to end in a real browser: PostgreSQL, two stations (one with a slow
unit, one with a unit whose id is an HTML tag), zarvex serve, and headless Chromium driven
through WebDriver. Checks that both stations show, that a slot's progress moves while the
slow unit loads, that a failed unit's tile shows its error code, that a unit id is shown as
text and runs nothing, and that a click on a run opens its record.

    line_page_test.py ZARVEX [--screenshot FILE]
"""

import argparse
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException, StaleElementReferenceException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

HOSTILE = "<img src=x onerror=alert(1)>"
PATIENCE_S = 60  # what one step may take on a loaded two-core machine
PG_PORT = 5439   # names the Unix socket in the private folder only; no TCP


def pg_bin():
    root = "/usr/lib/postgresql"
    for version in sorted(os.listdir(root), reverse=True):
        folder = os.path.join(root, version, "bin")
        if os.path.exists(os.path.join(folder, "initdb")):
            return folder
    raise SystemExit("PostgreSQL is not installed")


class Postgres:
    """A throwaway cluster on a Unix socket in a private folder; as root it runs as nobody."""

    def __init__(self, folder):
        self.folder = folder
        self.bin = pg_bin()
        self.data = os.path.join(folder, "data")
        self.as_server = []
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.chown(folder, nobody.pw_uid, nobody.pw_gid)
            self.as_server = ["setpriv", "--reuid", str(nobody.pw_uid), "--regid", str(nobody.pw_gid),
                              "--clear-groups"]

    def tool(self, name, *args, server=True):
        command = (self.as_server if server else []) + [os.path.join(self.bin, name), *args]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)

    def start(self):
        self.tool("initdb", "-D", self.data, "-U", "zarvex", "--auth=trust", "-E", "UTF8", "--no-sync")
        self.tool("pg_ctl", "-D", self.data, "-o", f"-k {self.folder} -c listen_addresses= -p {PG_PORT}",
                  "-l", os.path.join(self.folder, "server.log"), "-w", "start")
        self.tool("createdb", "-h", self.folder, "-p", str(PG_PORT), "-U", "zarvex", "lines", server=False)

    def stop(self):
        self.tool("pg_ctl", "-D", self.data, "-m", "immediate", "-w", "stop")

    def url(self):
        return f"postgresql://zarvex@localhost:{PG_PORT}/lines?host={self.folder}"


def wait_for(what, condition, timeout=PATIENCE_S):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            value = condition()
            if value:
                return value
        except StaleElementReferenceException:
            pass  # the cards were put in place anew while we looked
        time.sleep(0.2)
    raise AssertionError(f"timed out waiting for {what}")


def tile(driver, station, slot):
    return driver.find_element(
        By.CSS_SELECTOR, f'section.station[data-station="{station}"] div.slot[data-slot="{slot}"]')


def start_serve(zarvex, url):
    serve = subprocess.Popen([zarvex, "serve", "--results", url, "--listen", "127.0.0.1:0"],
                             stderr=subprocess.PIPE, text=True)
    line = serve.stderr.readline()
    found = re.search(r"zarvex serve: (http://127\.0\.0\.1:\d+/)", line)
    if not found:
        serve.kill()
        raise AssertionError(f"zarvex serve did not say where it listens: {line!r}")
    return serve, found.group(1)


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 f"--user-data-dir={profile}", "--window-size=1280,900"):
        options.add_argument(flag)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zarvex")
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    args.zarvex = os.path.abspath(args.zarvex)
    work = tempfile.mkdtemp(prefix="zarvex-line-")
    os.chmod(work, 0o755)
    pg_folder = os.path.join(work, "pg")
    os.mkdir(pg_folder)
    pg = Postgres(pg_folder)
    processes = []
    driver = None
    try:
        pg.start()
        url = pg.url()
        subprocess.run([args.zarvex, "results", "migrate", "--results", url], check=True)
        with open(os.path.join(work, "fw.bin"), "wb") as image:
            image.write(bytes(i % 251 for i in range(192 * 1024)))
        with open(os.path.join(work, "load.sld"), "w") as script:
            script.write('_TC "^M"\n_LP 1\n_LF fw.bin\n_LA 8000\n_LD\n')
        stations = {
            # a1 loads at the line's real pace: its progress moves for several seconds.
            "assembly-1": ["--slot", "a1=sim:realtime", "--slot", "a2=sim:close-after=3000"],
            "assembly-2": ["--slot", f"b1=sim:version={HOSTILE}", "--slot", "b2=sim:version=2.0"],
        }
        for name, slots in stations.items():
            processes.append(subprocess.Popen(
                [args.zarvex, "station", "load.sld", "--station", name, "--out", f"out-{name}", "--results", url,
                 "--unit-id", "VER", *slots], cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        serve, page = start_serve(args.zarvex, url)
        processes.append(serve)

        driver = browser(os.path.join(work, "chromium-profile"))
        driver.get(page)
        wait_for("both stations' cards", lambda: len(driver.find_elements(By.CSS_SELECTOR, "section.station")) == 2)

        def progress():
            bar = tile(driver, "assembly-1", "a1").find_element(By.TAG_NAME, "progress")
            return float(bar.get_attribute("value"))

        first = wait_for("the slow unit loading", lambda: (
            tile(driver, "assembly-1", "a1").find_element(By.CLASS_NAME, "phase").text == "loading"
            and 0 < progress() < 0.9 and progress()))
        wait_for("the slow unit's progress to move without a reload", lambda: progress() > first + 0.02)

        code = wait_for("the failed unit's error code", lambda: tile(driver, "assembly-1", "a2").find_element(
            By.CLASS_NAME, "error-code").text)
        assert code.strip(), "the failed tile shows an error code"

        wait_for("the hostile unit id shown as text", lambda: tile(driver, "assembly-2", "b1").find_element(
            By.CLASS_NAME, "unit").text == HOSTILE)
        assert not driver.find_elements(By.CSS_SELECTOR, "main img"), "a unit id made no element"
        try:
            driver.switch_to.alert
            raise AssertionError("a unit id ran a script")
        except NoAlertPresentException:
            pass

        if args.screenshot:
            os.makedirs(os.path.dirname(os.path.abspath(args.screenshot)), exist_ok=True)
            driver.save_screenshot(args.screenshot)

        wait_for("the hostile unit's run to be recorded",
                 lambda: tile(driver, "assembly-2", "b1").find_element(By.CLASS_NAME, "phase").text == "done")

        def open_run():
            # The cards are put in place anew every second: a link found may be gone by the
            # click, which is then tried again on the new one.
            links = tile(driver, "assembly-2", "b1").find_elements(By.CSS_SELECTOR, ".run a")
            if links:
                links[0].click()
            return bool(links)

        wait_for("a click on the run's link", open_run)
        wait_for("the run's page", lambda: driver.find_element(By.TAG_NAME, "h1").text.startswith("Run "))
        assert HOSTILE in driver.find_element(By.CSS_SELECTOR, "table.facts").text, "the record names its unit"
        assert not driver.find_elements(By.CSS_SELECTOR, "main img")
        driver.find_element(By.LINK_TEXT, "The record as JSON").click()
        wait_for("the record as JSON", lambda: '"zarvex.result/1"' in driver.page_source)

        for station in processes[:-1]:
            station.wait(timeout=PATIENCE_S * 2)
        serve.send_signal(signal.SIGTERM)
        assert serve.wait(timeout=PATIENCE_S) == 0, "zarvex serve ends with 0 on SIGTERM"
        print("line page: both stations, moving progress, error code, escaped unit id, run record: ok")
        return 0
    finally:
        if driver:
            driver.quit()
        for process in processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        try:
            pg.stop()
        except subprocess.CalledProcessError:
            pass
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
