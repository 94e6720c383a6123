#!/usr/bin/env python3
"""Writes the software bill of materials of a build of loomstead.exe, an SPDX
2.3 document in JSON, shipped beside the packages.

    sbom.py OUTPUT.spdx.json --exe loomstead.exe --version A.B.C.D --epoch SECONDS
            [--loader WebView2Loader.dll --loader-version V --loader-license LICENSE.txt]
            [--tool NAME=VERSION ...] [--tool-command NAME=PROGRAM ...]

It lists the executable (its hashes), the WebView2 loader it carries (its
version, hashes and Microsoft's licence text; absent from a build without
the loader file), and the tools that made it: each --tool with its version
as given, each --tool-command with the version `PROGRAM --version` prints
on its first line. The document's time is EPOCH (the commit's), and its
namespace is named after the executable's hash, so one build gives one
document.
"""
import argparse
import hashlib
import json
import re
import subprocess
import sys
import time

NAMESPACE_BASE = 'https://www.tamberlyn.com/spdx/loomstead'


def fail(text):
    sys.exit(f'sbom.py: {text}')


def hashes(path):
    with open(path, 'rb') as f:
        data = f.read()
    return {'SHA1': hashlib.sha1(data).hexdigest(), 'SHA256': hashlib.sha256(data).hexdigest()}


def checksums(h):
    return [{'algorithm': name, 'checksumValue': value} for name, value in sorted(h.items())]


def command_version(program):
    try:
        out = subprocess.run([program, '--version'], capture_output=True, text=True, timeout=30)
    except OSError as e:
        fail(f'cannot run {program} --version: {e}')
    first = (out.stdout or out.stderr).splitlines()[0] if (out.stdout or out.stderr) else ''
    # The last version-like word of the first line: "GNU ld (GNU Binutils) 2.40" -> 2.40.
    found = re.findall(r'\d+(?:\.\d+)+[\w.+~-]*', first)
    if not found:
        fail(f'{program} --version says no version: {first!r}')
    return found[-1]


def spdx_id(text):
    return re.sub(r'[^A-Za-z0-9.-]', '-', text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('output')
    parser.add_argument('--exe', required=True)
    parser.add_argument('--version', required=True)
    parser.add_argument('--epoch', type=int, required=True)
    parser.add_argument('--loader')
    parser.add_argument('--loader-version')
    parser.add_argument('--loader-license')
    parser.add_argument('--tool', action='append', default=[])
    parser.add_argument('--tool-command', action='append', default=[])
    args = parser.parse_args()

    exe = hashes(args.exe)
    shell_id = 'SPDXRef-Package-Loomstead'
    exe_id = 'SPDXRef-File-loomstead.exe'
    # The package's verification code: the SHA-1 of its files' sorted SHA-1s.
    verification = hashlib.sha1(''.join(sorted([exe['SHA1']])).encode()).hexdigest()
    packages = [{
        'SPDXID': shell_id,
        'name': 'Loomstead',
        'versionInfo': args.version,
        'supplier': 'Organization: Tamberlyn',
        'downloadLocation': 'NOASSERTION',
        'filesAnalyzed': True,
        'packageVerificationCode': {'packageVerificationCodeValue': verification},
        'licenseConcluded': 'NOASSERTION',
        'licenseDeclared': 'NOASSERTION',
        'copyrightText': 'Copyright (c) 2026 Tamberlyn',
        'primaryPackagePurpose': 'APPLICATION',
        'hasFiles': [exe_id],
    }]
    files = [{
        'SPDXID': exe_id,
        'fileName': './loomstead.exe',
        'checksums': checksums(exe),
        'fileTypes': ['BINARY'],
        'licenseConcluded': 'NOASSERTION',
        'copyrightText': 'Copyright (c) 2026 Tamberlyn',
    }]
    relationships = [
        {'spdxElementId': 'SPDXRef-DOCUMENT', 'relationshipType': 'DESCRIBES', 'relatedSpdxElement': shell_id},
        {'spdxElementId': shell_id, 'relationshipType': 'CONTAINS', 'relatedSpdxElement': exe_id},
    ]
    extracted = []
    if args.loader:
        if not args.loader_version or not args.loader_license:
            fail('--loader needs --loader-version and --loader-license')
        with open(args.loader_license, encoding='utf-8-sig', errors='replace') as f:
            license_text = f.read()
        loader_id = 'SPDXRef-Package-WebView2Loader'
        packages.append({
            'SPDXID': loader_id,
            'name': 'Microsoft Edge WebView2 loader (WebView2Loader.dll, x64)',
            'versionInfo': args.loader_version,
            'supplier': 'Organization: Microsoft Corporation',
            'downloadLocation': f'https://www.nuget.org/api/v2/package/Microsoft.Web.WebView2/{args.loader_version}',
            'filesAnalyzed': False,
            'checksums': checksums(hashes(args.loader)),
            'licenseConcluded': 'LicenseRef-Microsoft-WebView2-SDK',
            'licenseDeclared': 'LicenseRef-Microsoft-WebView2-SDK',
            'copyrightText': 'NOASSERTION',
            'primaryPackagePurpose': 'LIBRARY',
            'externalRefs': [{'referenceCategory': 'PACKAGE-MANAGER', 'referenceType': 'purl',
                              'referenceLocator': f'pkg:nuget/Microsoft.Web.WebView2@{args.loader_version}'}],
            'comment': 'Carried inside loomstead.exe, byte for byte; its licence text ships as LICENSE.txt.',
        })
        relationships.append({'spdxElementId': exe_id, 'relationshipType': 'CONTAINS',
                              'relatedSpdxElement': loader_id})
        extracted.append({'licenseId': 'LicenseRef-Microsoft-WebView2-SDK',
                          'name': "Microsoft's licence for the WebView2 SDK", 'extractedText': license_text})

    tools = []
    for item in args.tool:
        name, _, version = item.partition('=')
        tools.append((name, version))
    for item in args.tool_command:
        name, _, program = item.partition('=')
        tools.append((name, command_version(program)))
    for name, version in tools:
        if not name or not version:
            fail(f'a tool needs a name and a version: {name}={version}')
        tool_id = f'SPDXRef-Tool-{spdx_id(name)}'
        packages.append({
            'SPDXID': tool_id,
            'name': name,
            'versionInfo': version,
            'downloadLocation': 'NOASSERTION',
            'filesAnalyzed': False,
            'licenseConcluded': 'NOASSERTION',
            'licenseDeclared': 'NOASSERTION',
            'copyrightText': 'NOASSERTION',
            'primaryPackagePurpose': 'APPLICATION',
        })
        relationships.append({'spdxElementId': tool_id, 'relationshipType': 'BUILD_TOOL_OF',
                              'relatedSpdxElement': shell_id})

    document = {
        'spdxVersion': 'SPDX-2.3',
        'dataLicense': 'CC0-1.0',
        'SPDXID': 'SPDXRef-DOCUMENT',
        'name': f'loomstead-{args.version}',
        'documentNamespace': f'{NAMESPACE_BASE}-{args.version}-{exe["SHA256"]}',
        'creationInfo': {
            'created': time.strftime('%Y-%m-%dT%H:%M:%SZ', time.gmtime(args.epoch)),
            'creators': ['Organization: Tamberlyn', 'Tool: loomstead-sbom.py'],
        },
        'documentDescribes': [shell_id],
        'packages': packages,
        'files': files,
        'relationships': relationships,
    }
    if extracted:
        document['hasExtractedLicensingInfos'] = extracted
    with open(args.output, 'w', encoding='utf-8', newline='\n') as f:
        json.dump(document, f, indent=2, sort_keys=False)
        f.write('\n')


if __name__ == '__main__':
    main()
