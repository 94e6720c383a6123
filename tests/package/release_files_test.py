#!/usr/bin/env python3
"""What the build writes beside the packages, checked against the packages
and the executable: each winget manifest (the fields the singleton schema
1.6.0 requires, with the patterns its documentation gives, since the
schema cannot be fetched here; the installer's SHA-256 against the built
package; product code, upgrade code and scope against the package's
tables) and the SPDX 2.3 bill of materials (the document's required
fields; the executable's and the carried loader's hashes, the loader's
version and licence text; the toolchain).

    release_files_test.py --sbom X.spdx.json --exe loomstead.exe [--loader WebView2Loader.dll --license LICENSE.txt]
                          --package user.msi user.winget.yaml user {UPGRADE-CODE} [--package ...]

Each check is also run on a spoiled copy, so that a check that cannot fail
shows.
"""
import argparse
import copy
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

import yaml

ARGS = None

# The singleton manifest's required fields and the patterns the schema's
# documentation gives for them.
IDENTIFIER = r'^[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}(\.[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}){1,7}$'
REQUIRED = {
    'PackageIdentifier': IDENTIFIER,
    'PackageVersion': r'^[^\\/:\*\?"<>\|\x01-\x1f]{1,128}$',
    'PackageLocale': r'^([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*$',
    'Publisher': r'^.{2,256}$',
    'PackageName': r'^.{2,256}$',
    'License': r'^.{3,512}$',
    'ShortDescription': r'^.{3,256}$',
    'ManifestType': r'^singleton$',
    'ManifestVersion': r'^1\.6\.0$',
}
INSTALLER_REQUIRED = {
    'Architecture': r'^(x86|x64|arm|arm64|neutral)$',
    'InstallerType': r'^(msi|wix)$',
    'InstallerUrl': r'^[Hh][Tt][Tt][Pp][Ss]?://.+$',
    'InstallerSha256': r'^[A-Fa-f0-9]{64}$',
    'Scope': r'^(user|machine)$',
    'ProductCode': r'^.{1,255}$',
}
WEBVIEW2_RUNTIME = 'Microsoft.EdgeWebView2Runtime'


def sha256(path):
    with open(path, 'rb') as f:
        return hashlib.sha256(f.read()).hexdigest()


def properties(package):
    with tempfile.TemporaryDirectory() as work:
        text = subprocess.run(['msiinfo', 'export', os.path.abspath(package), 'Property'], check=True,
                              capture_output=True, text=True, cwd=work).stdout
    return dict(line.split('\t', 1) for line in text.splitlines()[3:] if '\t' in line)


def manifest_findings(manifest, package_hash, package_properties, scope, upgrade_code):
    found = []
    for field, pattern in REQUIRED.items():
        value = manifest.get(field)
        if not isinstance(value, str) or not re.match(pattern, value):
            found.append(f'{field} is {value!r}')
    installers = manifest.get('Installers')
    if not isinstance(installers, list) or len(installers) != 1:
        return found + [f'Installers is {installers!r}, not one installer']
    installer = installers[0]
    for field, pattern in INSTALLER_REQUIRED.items():
        value = installer.get(field)
        if not isinstance(value, str) or not re.match(pattern, value):
            found.append(f'Installers[0].{field} is {value!r}')
    if str(installer.get('InstallerSha256', '')).lower() != package_hash:
        found.append('the installer SHA-256 is not the package\'s')
    if installer.get('Scope') != scope:
        found.append(f'Scope is {installer.get("Scope")!r}, not {scope}')
    if installer.get('ProductCode') != package_properties.get('ProductCode'):
        found.append('ProductCode is not the package\'s')
    switches = installer.get('InstallerSwitches') or {}
    if '/qn' not in str(switches.get('Silent', '')):
        found.append(f'the silent switch is {switches.get("Silent")!r}')
    entries = installer.get('AppsAndFeaturesEntries') or []
    if len(entries) != 1 or entries[0].get('UpgradeCode') != upgrade_code or \
            entries[0].get('UpgradeCode') != package_properties.get('UpgradeCode') or \
            entries[0].get('ProductCode') != package_properties.get('ProductCode') or \
            entries[0].get('DisplayVersion') != package_properties.get('ProductVersion'):
        found.append(f'AppsAndFeaturesEntries is {entries!r}')
    dependencies = (manifest.get('Dependencies') or installer.get('Dependencies') or {}).get('PackageDependencies')
    if not any(d.get('PackageIdentifier') == WEBVIEW2_RUNTIME for d in dependencies or []):
        found.append(f'no package dependency on {WEBVIEW2_RUNTIME}')
    if manifest.get('PackageVersion') != package_properties.get('ProductVersion'):
        found.append('PackageVersion is not the package\'s version')
    if not str(manifest.get('ReleaseNotes', '')).strip():
        found.append('no release notes')
    return found


def sbom_findings(document, exe_hash, loader_hash, license_text):
    found = []
    for field, value in (('spdxVersion', 'SPDX-2.3'), ('dataLicense', 'CC0-1.0'), ('SPDXID', 'SPDXRef-DOCUMENT')):
        if document.get(field) != value:
            found.append(f'{field} is {document.get(field)!r}')
    for field in ('name', 'documentNamespace'):
        if not document.get(field):
            found.append(f'no {field}')
    info = document.get('creationInfo') or {}
    if not re.match(r'^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$', str(info.get('created', ''))) or not info.get('creators'):
        found.append(f'creationInfo is {info!r}')
    packages = {p.get('SPDXID'): p for p in document.get('packages', [])}
    files = {f.get('SPDXID'): f for f in document.get('files', [])}
    for p in packages.values():
        for field in ('SPDXID', 'name', 'downloadLocation'):
            if not p.get(field):
                found.append(f'package {p.get("name")!r} has no {field}')
        if p.get('filesAnalyzed', True) and not p.get('packageVerificationCode'):
            found.append(f'package {p.get("name")!r} is analysed but has no verification code')
    for f in files.values():
        algorithms = {c.get('algorithm') for c in f.get('checksums', [])}
        if 'SHA1' not in algorithms or not f.get('fileName'):
            found.append(f'file {f.get("SPDXID")!r} has no name or no SHA1')

    def sha(element):
        return {c['algorithm']: c['checksumValue'] for c in element.get('checksums', [])}.get('SHA256')

    exes = [f for f in files.values() if f.get('fileName', '').endswith('loomstead.exe')]
    if len(exes) != 1 or sha(exes[0]) != exe_hash:
        found.append('the executable\'s SHA-256 is not the built one\'s')
    loaders = [p for p in packages.values() if 'WebView2Loader' in p.get('name', '')]
    if loader_hash:
        if len(loaders) != 1 or sha(loaders[0]) != loader_hash or loaders[0].get('versionInfo') != '1.0.992.28':
            found.append('the carried loader is not listed with its version and SHA-256')
        else:
            licences = {l.get('licenseId'): l.get('extractedText') for l in document.get('hasExtractedLicensingInfos', [])}
            if licences.get(loaders[0].get('licenseConcluded')) != license_text:
                found.append('the carried loader\'s licence is not Microsoft\'s text')
    elif loaders:
        found.append('a build without the loader file lists a loader')
    relations = {(r.get('spdxElementId'), r.get('relationshipType'), r.get('relatedSpdxElement'))
                 for r in document.get('relationships', [])}
    described = document.get('documentDescribes') or [r[2] for r in relations
                                                       if r[0] == 'SPDXRef-DOCUMENT' and r[1] == 'DESCRIBES']
    if len(described) != 1 or described[0] not in packages:
        found.append('the document describes no package')
    tools = [packages.get(r[0], {}).get('name', '') for r in relations if r[1] == 'BUILD_TOOL_OF']
    for tool in ('GCC', 'Binutils', 'wixl', 'MinGW-w64'):
        if not any(tool in name for name in tools):
            found.append(f'no {tool} among the build tools')
    return found


class ReleaseFilesTest(unittest.TestCase):
    def test_manifests(self):
        for package, manifest_file, scope, upgrade_code in ARGS.package:
            with open(manifest_file, encoding='utf-8') as f:
                manifest = yaml.safe_load(f)
            props = properties(package)
            package_hash = sha256(package)
            with self.subTest(manifest=manifest_file):
                self.assertEqual(manifest_findings(manifest, package_hash, props, scope, upgrade_code), [])
                spoiled = copy.deepcopy(manifest)
                spoiled['Installers'][0]['InstallerSha256'] = '0' * 64
                del spoiled['License']
                self.assertEqual(len(manifest_findings(spoiled, package_hash, props, scope, upgrade_code)), 2)

    def test_bill_of_materials(self):
        with open(ARGS.sbom, encoding='utf-8') as f:
            document = json.load(f)
        exe_hash = sha256(ARGS.exe)
        loader_hash = sha256(ARGS.loader) if ARGS.loader else None
        license_text = None
        if ARGS.license:
            with open(ARGS.license, encoding='utf-8-sig', errors='replace') as f:
                license_text = f.read()
        self.assertEqual(sbom_findings(document, exe_hash, loader_hash, license_text), [])
        spoiled = copy.deepcopy(document)
        spoiled['files'][0]['checksums'] = [c for c in spoiled['files'][0]['checksums'] if c['algorithm'] != 'SHA1']
        spoiled['spdxVersion'] = 'SPDX-2.2'
        self.assertEqual(len(sbom_findings(spoiled, exe_hash, loader_hash, license_text)), 2)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--sbom', required=True)
    parser.add_argument('--exe', required=True)
    parser.add_argument('--loader')
    parser.add_argument('--license')
    parser.add_argument('--package', nargs=4, action='append', required=True,
                        metavar=('MSI', 'MANIFEST', 'SCOPE', 'UPGRADE_CODE'))
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == '__main__':
    main()
