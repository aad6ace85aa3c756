"""Builds the varnel wheel with the standard library alone, so that
`pip install --no-build-isolation ./python` works in a fresh virtual
environment without the network: the module is pure Python, and a wheel of
it is a zip of its files and three of metadata (PEP 427, PEP 517). The
metadata comes from pyproject.toml's [project] table."""

from __future__ import annotations

import base64
import hashlib
import os
import re
import zipfile

_HERE = os.path.dirname(os.path.abspath(__file__))
# The package's files: every module of it, and its typing mark.
_FILES = tuple(
    sorted(
        f"varnel/{name}"
        for name in os.listdir(os.path.join(_HERE, "varnel"))
        if name.endswith(".py") or name == "py.typed"
    )
)
# Every entry gets the same time, so that the same source gives the same
# wheel.
_STAMP = (1980, 1, 1, 0, 0, 0)


def _project() -> dict[str, str]:
    with open(os.path.join(_HERE, "pyproject.toml"), encoding="utf-8") as file:
        text = file.read()
    table = text.split("[project]", 1)[1].split("\n[", 1)[0]
    return dict(re.findall(r'^(\w[\w-]*)\s*=\s*"([^"]*)"', table, re.MULTILINE))


def _metadata(project: dict[str, str]) -> str:
    with open(os.path.join(_HERE, "README.md"), encoding="utf-8") as file:
        readme = file.read()
    return (
        "Metadata-Version: 2.1\n"
        f"Name: {project['name']}\n"
        f"Version: {project['version']}\n"
        f"Summary: {project['description']}\n"
        "License: MIT\n"
        f"Requires-Python: {project['requires-python']}\n"
        "Description-Content-Type: text/markdown\n\n"
        f"{readme}"
    )


def _record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}\n"


def get_requires_for_build_wheel(config_settings=None) -> list[str]:
    return []


def get_requires_for_build_editable(config_settings=None) -> list[str]:
    return []


def _dist_info(project: dict[str, str]) -> tuple[str, dict[str, bytes]]:
    """The .dist-info folder's name, and its files but RECORD."""
    info = f"{project['name']}-{project['version']}.dist-info"
    return info, {
        f"{info}/METADATA": _metadata(project).encode(),
        f"{info}/WHEEL": (
            "Wheel-Version: 1.0\nGenerator: varnel wheel_backend\nRoot-Is-Purelib: true\n"
            "Tag: py3-none-any\n"
        ).encode(),
    }


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None) -> str:
    """Also what the Debian package installs beside the module, so that
    importlib.metadata knows its version there too."""
    info, files = _dist_info(_project())
    os.makedirs(os.path.join(metadata_directory, info), exist_ok=True)
    for path, data in files.items():
        with open(os.path.join(metadata_directory, path), "wb") as file:
            file.write(data)
    return info


def _build(directory: str, files: dict[str, bytes]) -> str:
    project = _project()
    name, version = project["name"], project["version"]
    info, metadata = _dist_info(project)
    files.update(metadata)
    record = "".join(_record_line(path, data) for path, data in files.items())
    files[f"{info}/RECORD"] = (record + f"{info}/RECORD,,\n").encode()
    wheel = f"{name}-{version}-py3-none-any.whl"
    with zipfile.ZipFile(os.path.join(directory, wheel), "w", zipfile.ZIP_DEFLATED) as archive:
        for path, data in files.items():
            entry = zipfile.ZipInfo(path, _STAMP)
            entry.external_attr = 0o644 << 16
            archive.writestr(entry, data, zipfile.ZIP_DEFLATED)
    return wheel


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None) -> str:
    files = {}
    for path in _FILES:
        with open(os.path.join(_HERE, path), "rb") as file:
            files[path] = file.read()
    return _build(wheel_directory, files)


def build_editable(wheel_directory, config_settings=None, metadata_directory=None) -> str:
    # A path file puts this folder on sys.path: the module is used in place.
    return _build(wheel_directory, {"varnel.pth": (_HERE + "\n").encode()})
