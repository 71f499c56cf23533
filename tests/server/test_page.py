"""The server's web page in headless Chromium, driven by clicks: what it
shows is checked against tessarune-cli's answers for the same lines."""

import os
import shutil
import tempfile

import pytest
from conftest import SAMPLES, db_options, run_cli

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"

# IPv4 and IPv6 lines, one in no range, one no address, an empty line and
# one of blanks, as people paste them.
LIST = "114.114.114.114\n1.0.0.1\n\n2400:3200::1\n240.0.0.1\nnot-an-address\n   \n8.8.8.8\n"


@pytest.fixture(scope="module")
def browser():
    if not (os.access(CHROMIUM, os.X_OK) and os.access(CHROMEDRIVER, os.X_OK)):
        pytest.fail("Chromium and its driver are needed: Debian packages chromium, chromium-driver")
    profile = tempfile.mkdtemp(prefix="tessarune-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    # No network but the page's own server: nothing in the background.
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--window-size=700,760", "--user-data-dir=" + profile):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    try:
        yield driver
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


@pytest.fixture()
def server(sample_server):
    return sample_server


def origin(server):
    return f"http://{server.address}:{server.port}"


@pytest.fixture()
def page(browser, server):
    browser.get(origin(server) + "/")
    browser.execute_cdp_cmd("Browser.grantPermissions", {
        "origin": origin(server), "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
    return browser


def cli_text(lines):
    """What tessarune-cli lookup writes for LINES in its text format."""
    return run_cli("lookup", *db_options(SAMPLES), input=lines.encode()).decode()


def value(driver, box):
    return driver.find_element(By.ID, box).get_property("value")


def click(driver, button):
    driver.find_element(By.ID, button).click()


def set_clipboard(driver, text):
    error = driver.execute_async_script(
        "const done = arguments[1]; navigator.clipboard.writeText(arguments[0]).then(() => done(''), e => done(String(e)))",
        text)
    assert error == ""


def clipboard(driver):
    return driver.execute_async_script(
        "const done = arguments[0]; navigator.clipboard.readText().then(done, e => done('failed: ' + e))")


def wait(driver, condition):
    WebDriverWait(driver, 20).until(lambda _: condition())


def test_single_lookup_sets_the_caption_and_the_location(page, server):
    assert page.title == "Tessarune1.0"
    click(page, "Button1")
    wait(page, lambda: page.title != "Tessarune1.0")
    assert page.title == "True"
    expected = cli_text("114.114.114.114\n").rstrip("\n").split("----", 1)[1]
    assert value(page, "Memo1") == expected

    edit = page.find_element(By.ID, "Edit1")
    edit.clear()
    edit.send_keys("no address here\n")  # Enter looks up too
    wait(page, lambda: page.title == "False")
    assert value(page, "Memo1") == ""


def test_paste_batch_filter_and_copy_by_clicks(page, server):
    set_clipboard(page, LIST)
    click(page, "Button6")
    wait(page, lambda: value(page, "Memo_IPlist") == LIST)
    assert page.find_element(By.ID, "StatusBar1").text == "待查列表数8"

    click(page, "Button3")
    expected = cli_text(LIST)
    wait(page, lambda: value(page, "Memo1") == expected)
    lines = expected.splitlines()
    assert page.find_element(By.ID, "GroupBox1Caption").text == "查询结果%d" % len(lines)

    page.find_element(By.ID, "Edit_search").send_keys("中国")
    click(page, "Button2")
    matching = [line for line in lines if "中国" in line]
    others = [line for line in lines if "中国" not in line]
    assert matching and others
    assert value(page, "Memo2") == "".join(line + "\n" for line in matching)
    assert value(page, "Memo3") == "".join(line + "\n" for line in others)
    assert value(page, "Memo1") == value(page, "Memo3")

    for button, lines_copied in (("Button4", matching), ("Button7", others), ("Button5", others)):
        click(page, button)
        wait(page, lambda: clipboard(page) == "".join(line + "\r\n" for line in lines_copied))

    # A picture of the page after a batch and a filter, where one is asked for.
    if os.environ.get("TESSARUNE_PAGE_SCREENSHOT"):
        page.save_screenshot(os.environ["TESSARUNE_PAGE_SCREENSHOT"])


def test_an_empty_list_is_refused_and_an_empty_box_copies_nothing(page):
    set_clipboard(page, "kept")
    click(page, "Button4")  # the filter results are empty
    assert clipboard(page) == "kept"
    click(page, "Button3")
    wait(page, lambda: _alert_text(page) is not None)
    alert = page.switch_to.alert
    assert alert.text == "IP列表不能为空."
    alert.accept()
    assert value(page, "Memo1") == ""


def _alert_text(driver):
    try:
        return driver.switch_to.alert.text
    except Exception:
        return None


def test_the_page_loads_nothing_from_elsewhere(page, server):
    click(page, "Button1")
    wait(page, lambda: page.title == "True")
    loaded = page.execute_script("return performance.getEntriesByType('resource').map(e => e.name)")
    assert loaded, "the page's own files are resources too"
    assert all(name.startswith(origin(server) + "/") for name in loaded), loaded
    # Nothing refused by the page's security policy, no script error (the
    # browser also logs the answers 400 for a text that is no address).
    logs = page.get_log("browser")
    assert not [entry for entry in logs if entry["source"] in ("security", "javascript")], logs
