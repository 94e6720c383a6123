#!/usr/bin/env python3
"""Writes the winget manifest of one built package.

    winget-manifest.py PACKAGE.msi OUTPUT.yaml --url BASE-URL [--changelog CHANGELOG.md]

A singleton manifest (schema 1.6.0; the schema files cannot be fetched
here, so the fields follow the schema's documentation): the package's
identity, its one installer (the MSI's SHA-256, its product and upgrade
codes and its scope, read from the package's own tables), the silent
switches the README documents, the dependency on the WebView2 Runtime's
winget package, and the release notes: the version's section of
CHANGELOG.md. BASE-URL is where the release publishes its packages; the
installer's address is BASE-URL followed by the package's file name.

The same package gives the same bytes: nothing of this machine or of the
time goes in.
"""
import argparse
import hashlib
import os
import re
import subprocess
import sys
import tempfile

MANIFEST_VERSION = '1.6.0'
PACKAGE_IDENTIFIER = 'Tamberlyn.Loomstead'
WEBVIEW2_RUNTIME = 'Microsoft.EdgeWebView2Runtime'
SHORT_DESCRIPTION = "Tamberlyn's web application in a native window"
# The documented exit codes of msiexec that winget reports as what they are
# rather than as a failure of unknown cause.
# (1603, which a refused downgrade ends with, is any fatal error too, so it
# is left as a failure.)
EXPECTED_RETURN_CODES = [(1618, 'installInProgress'), (1638, 'alreadyInstalled'), (3010, 'rebootRequiredToFinish')]


def fail(text):
    sys.exit(f'winget-manifest.py: {text}')


def package_properties(package):
    with tempfile.TemporaryDirectory() as work:
        text = subprocess.run(['msiinfo', 'export', os.path.abspath(package), 'Property'], check=True,
                              capture_output=True, text=True, cwd=work).stdout
    properties = {}
    for line in text.splitlines()[3:]:
        name, _, value = line.partition('\t')
        properties[name] = value
    for required in ('ProductCode', 'UpgradeCode', 'ProductVersion', 'ProductName', 'Manufacturer'):
        if not properties.get(required):
            fail(f'{package} has no {required}')
    return properties


def release_notes(changelog, version):
    """The text under the version's heading ("## 1.2.3 ..."), up to the next one."""
    with open(changelog, encoding='utf-8') as f:
        text = f.read()
    match = re.search(rf'^## \[?{re.escape(version)}\]?(?:[ \t][^\n]*)?$\n(.*?)(?=^## |\Z)', text, re.M | re.S)
    if not match:
        fail(f'{changelog} has no section for {version}')
    return match.group(1).strip()


def quoted(text):
    """A YAML double-quoted scalar."""
    escaped = text.replace('\\', '\\\\').replace('"', '\\"').replace('\n', '\\n')
    return f'"{escaped}"'


def block(text, indent):
    """A YAML literal block scalar, kept as written."""
    pad = ' ' * indent
    return '|-\n' + '\n'.join(pad + line if line else '' for line in text.split('\n'))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('package')
    parser.add_argument('output')
    parser.add_argument('--url', required=True)
    parser.add_argument('--changelog')
    args = parser.parse_args()
    if not re.match(r'^https://[^\s]+/$', args.url):
        fail(f'--url {args.url} is not an https address ending in /')

    p = package_properties(args.package)
    scope = 'machine' if p.get('ALLUSERS') == '1' else 'user'
    with open(args.package, 'rb') as f:
        sha256 = hashlib.sha256(f.read()).hexdigest().upper()
    name = os.path.basename(args.package)
    version = p['ProductVersion']

    lines = [
        f'# yaml-language-server: $schema=https://aka.ms/winget-manifest.singleton.{MANIFEST_VERSION}.schema.json',
        f'# The {scope} package of {p["ProductName"]} {version}, written by the build.',
        f'PackageIdentifier: {PACKAGE_IDENTIFIER}',
        f'PackageVersion: {quoted(version)}',
        'PackageLocale: en-US',
        f'Publisher: {quoted(p["Manufacturer"])}',
        f'PackageName: {quoted(p["ProductName"])}',
        'License: Proprietary',
        f'ShortDescription: {quoted(SHORT_DESCRIPTION)}',
    ]
    if args.changelog:
        lines.append(f'ReleaseNotes: {block(release_notes(args.changelog, version), 2)}')
    lines += [
        'Dependencies:',
        '  PackageDependencies:',
        f'  - PackageIdentifier: {WEBVIEW2_RUNTIME}',
        'Installers:',
        '- Architecture: x64',
        '  InstallerType: msi',
        f'  Scope: {scope}',
        f'  InstallerUrl: {quoted(args.url + name)}',
        f'  InstallerSha256: {sha256}',
        f'  ProductCode: {quoted(p["ProductCode"])}',
        '  InstallerSwitches:',
        '    Silent: "/qn REBOOT=ReallySuppress"',
        '    SilentWithProgress: "/qb REBOOT=ReallySuppress"',
        '  UpgradeBehavior: install',
        '  ExpectedReturnCodes:',
    ]
    for code, response in EXPECTED_RETURN_CODES:
        lines += [f'  - InstallerReturnCode: {code}', f'    ReturnResponse: {response}']
    lines += [
        '  AppsAndFeaturesEntries:',
        f'  - DisplayName: {quoted(p["ProductName"])}',
        f'    Publisher: {quoted(p["Manufacturer"])}',
        f'    DisplayVersion: {quoted(version)}',
        f'    ProductCode: {quoted(p["ProductCode"])}',
        f'    UpgradeCode: {quoted(p["UpgradeCode"])}',
        '    InstallerType: msi',
        'ManifestType: singleton',
        f'ManifestVersion: {MANIFEST_VERSION}',
    ]
    with open(args.output, 'w', encoding='utf-8', newline='\n') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
