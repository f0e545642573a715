"""The build's generators on the real configuration and on altered copies of it: the context
generator refuses settings no backend acts on, and the resource generator writes the version
block from the configuration.

Usage: test_generators.py   (run from anywhere; exit status 0 when every case holds)
"""
import copy
import json
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
CONFIG = json.loads((ROOT / "config/orvane.json").read_text())


def run_context(config, out):
    path = out / "orvane.json"
    path.write_text(json.dumps(config))
    return subprocess.run(
        [sys.executable, str(ROOT / "tools/gen_context.py"), "--config", str(path), "--permissions",
         str(ROOT / "config/permissions.json"), "--root", str(ROOT), "--version", "0.2.0", "--description", "d",
         "--package-name", "p", "--authors", "", "--out-cpp", str(out / "c.cpp"), "--out-hpp", str(out / "c.hpp")],
        capture_output=True, text=True)


def altered(path, value):
    config = copy.deepcopy(CONFIG)
    node = config
    for key in path[:-1]:
        node = node[key]
    node[path[-1]] = value
    return config


def context_refuses_what_no_backend_honours(out):
    cases = [
        (("app", "windows"), [{"label": "main"}], "app.windows"),
        (("app", "trayIcon"), {"iconPath": "icons/32x32.png"}, "app.trayIcon"),
        (("app", "withGlobalScriptInterface"), True, "app.withGlobalScriptInterface"),
        (("app", "security", "freezePrototype"), True, "app.security.freezePrototype"),
        (("app", "security", "assetProtocol"), {"enable": True, "scope": []}, "assetProtocol"),
        (("app", "security", "isolation"), True, "app.security.isolation"),
        (("app", "security", "capabilities"), ["main"], "capability list"),
        (("extensions",), {"opener": "x"}, "extensions"),
        (("identifier",), "tech.dovrent.Bad_Label", "cannot be a URL scheme"),
    ]
    for path, value, words in cases:
        result = run_context(altered(path, value), out)
        assert result.returncode != 0, f"{'.'.join(path)} = {value!r} was accepted"
        assert words in result.stderr, f"{'.'.join(path)}: unclear error {result.stderr!r}"
    result = run_context(CONFIG, out)
    assert result.returncode == 0, result.stderr
    header = (out / "c.hpp").read_text()
    assert 'kBuiltinScheme = "orvane"' in header and 'kBuiltinHost = "orvane.localhost"' in header, header


def resources_come_from_the_configuration(out):
    result = subprocess.run(
        [sys.executable, str(ROOT / "tools/gen_resources.py"), "--config", str(ROOT / "config/orvane.json"),
         "--version", "0.2.0", "--icon", str(ROOT / "icons/icon.ico"), "--out-dir", str(out)],
        capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    rc = (out / "orvane.rc").read_text()
    for line in ('FILEVERSION 0,2,0,0', 'PRODUCTVERSION 0,2,0,0', 'L"CompanyName", L"dovrent"',
                 'L"FileDescription", L"Orvane"', 'L"FileVersion", L"0.2.0"', 'L"ProductName", L"Orvane"',
                 'L"ProductVersion", L"0.2.0"', 'BLOCK "000004b0"'):
        assert line in rc, f"{line!r} missing from\n{rc}"
    manifest = (out / "app.manifest").read_text()
    assert 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' in manifest, manifest
    bad = subprocess.run(
        [sys.executable, str(ROOT / "tools/gen_resources.py"), "--config", str(ROOT / "config/orvane.json"),
         "--version", "0.2", "--icon", str(ROOT / "icons/icon.ico"), "--out-dir", str(out)],
        capture_output=True, text=True)
    assert bad.returncode != 0 and "not a semantic version" in bad.stderr, bad.stderr


def main():
    for case in (context_refuses_what_no_backend_honours, resources_come_from_the_configuration):
        with tempfile.TemporaryDirectory() as folder:
            case(Path(folder))
    print("generators: every case holds")


if __name__ == "__main__":
    main()
