#!/usr/bin/env python3
"""Checks Windows Installer packages' tables for the rules of five ICE tests.

    msi-table-check.py PACKAGE.msi...

Microsoft's validation (the ICE tests in darice.cub, run by Orca or msival2)
needs Windows. This reads the tables msitools' `msiinfo export` gives and
checks the same rules, as Microsoft's ICE documentation states them:

  ICE38  a component installed under the user's profile has a registry
         value under HKCU as its key path, not a file
  ICE43  a component with a non-advertised shortcut into the user's profile
         has a registry value under HKCU as its key path
  ICE57  no component mixes per-user and per-machine data (a per-user key
         path with files or HKLM values outside the profile, or a
         per-machine key path with per-user files, shortcuts or HKCU values)
  ICE64  every folder the package makes under the user's profile is in the
         RemoveFile table, so that uninstalling removes it
  ICE91  a package that may install per machine (ALLUSERS set) puts no
         file or shortcut into a per-user folder that Windows does not
         redirect to the common one (AppData, LocalAppData, ...)

The user's profile: AppDataFolder, LocalAppDataFolder and the other folders
that are always the user's; and DesktopFolder, ProgramMenuFolder,
StartMenuFolder, StartupFolder, TemplateFolder and AdminToolsFolder unless
ALLUSERS is 1 in the Property table (then Windows takes the common ones).
Registry root -1 (HKMU) is HKLM when ALLUSERS is 1, else HKCU.

Prints one line per finding and ends with 1 when there is any, else prints
what it checked and ends with 0. `check(tables)` is the same on tables
given as {name: [row dicts]}.
"""
import os
import subprocess
import sys
import tempfile

# Always the user's, whatever ALLUSERS says.
PER_USER_FOLDERS = {
    'AppDataFolder', 'LocalAppDataFolder', 'PersonalFolder', 'FavoritesFolder', 'MyPicturesFolder',
    'NetHoodFolder', 'PrintHoodFolder', 'RecentFolder', 'SendToFolder',
}
# The user's, or the common ones when ALLUSERS is 1.
REDIRECTED_FOLDERS = {
    'DesktopFolder', 'ProgramMenuFolder', 'StartMenuFolder', 'StartupFolder', 'TemplateFolder',
    'AdminToolsFolder',
}
HKCU, HKLM, HKMU = 1, 2, -1
# Component attribute bit: the key path is a registry value.
REGISTRY_KEY_PATH = 4


def rows(tables, name):
    return tables.get(name, [])


def check(tables):
    """The findings, one text each, for tables {name: [{column: value}]}."""
    properties = {r['Property']: r['Value'] for r in rows(tables, 'Property')}
    allusers = properties.get('ALLUSERS', '')
    per_machine_install = allusers == '1'
    directories = {r['Directory']: r for r in rows(tables, 'Directory')}

    def standard_root(directory):
        seen = set()
        while directory and directory not in seen:
            seen.add(directory)
            if directory in PER_USER_FOLDERS or directory in REDIRECTED_FOLDERS:
                return directory
            directory = directories.get(directory, {}).get('Directory_Parent', '')
        return None

    def in_profile(directory):
        root = standard_root(directory)
        if root in PER_USER_FOLDERS:
            return True
        return root in REDIRECTED_FOLDERS and not per_machine_install

    def in_unredirected_profile(directory):
        return standard_root(directory) in PER_USER_FOLDERS

    registry = {r['Registry']: r for r in rows(tables, 'Registry')}

    def root_of(row):
        root = int(row['Root'])
        if root == HKMU:
            return HKLM if per_machine_install else HKCU
        return root

    files = rows(tables, 'File')
    components = {r['Component']: r for r in rows(tables, 'Component')}
    features = {r['Feature'] for r in rows(tables, 'Feature')}
    shortcuts = rows(tables, 'Shortcut')
    findings = []

    def key_path_is_hkcu(component):
        c = components[component]
        if not int(c['Attributes'] or 0) & REGISTRY_KEY_PATH:
            return False
        key = registry.get(c['KeyPath'])
        return key is not None and root_of(key) == HKCU

    # ICE38
    for name, c in components.items():
        if in_profile(c['Directory_']) and not key_path_is_hkcu(name):
            findings.append(f'ICE38: component {name} is installed in the user\'s profile '
                            f'({c["Directory_"]}) but its key path is not a registry value under HKCU')
    # ICE43
    for s in shortcuts:
        advertised = s['Target'] in features
        if not advertised and in_profile(s['Directory_']) and not key_path_is_hkcu(s['Component_']):
            findings.append(f'ICE43: shortcut {s["Shortcut"]} goes into the user\'s profile ({s["Directory_"]}) '
                            f'but component {s["Component_"]} has no key path under HKCU')
    # ICE57
    for name, c in components.items():
        user, machine = [], []
        for f in files:
            if f['Component_'] == name:
                (user if in_profile(c['Directory_']) else machine).append(f'file {f["File"]}')
        for s in shortcuts:
            if s['Component_'] == name:
                (user if in_profile(s['Directory_']) else machine).append(f'shortcut {s["Shortcut"]}')
        for r in registry.values():
            if r['Component_'] == name:
                root = root_of(r)
                if root == HKCU:
                    user.append(f'registry value {r["Registry"]}')
                elif root == HKLM:
                    machine.append(f'registry value {r["Registry"]}')
        if key_path_is_hkcu(name):
            if machine:
                findings.append(f'ICE57: component {name} has a per-user key path and per-machine '
                                f'{", ".join(machine)}')
        elif user:
            findings.append(f'ICE57: component {name} has a per-machine key path and per-user {", ".join(user)}')
    # ICE64
    removed = {r['DirProperty'] for r in rows(tables, 'RemoveFile') if not r.get('FileName')}
    for name in directories:
        if name in PER_USER_FOLDERS or name in REDIRECTED_FOLDERS or name == 'TARGETDIR':
            continue
        if in_profile(name) and name not in removed:
            findings.append(f'ICE64: folder {name} is in the user\'s profile but not in the RemoveFile table')
    # ICE91
    if allusers:
        for f in files:
            directory = components.get(f['Component_'], {}).get('Directory_', '')
            if in_unredirected_profile(directory):
                findings.append(f'ICE91: file {f["File"]} goes into the per-user folder {directory} of a package '
                                f'with ALLUSERS {allusers}')
        for s in shortcuts:
            if in_unredirected_profile(s['Directory_']):
                findings.append(f'ICE91: shortcut {s["Shortcut"]} goes into the per-user folder {s["Directory_"]} '
                                f'of a package with ALLUSERS {allusers}')
    return findings


TABLES = ('Property', 'Directory', 'Component', 'Registry', 'File', 'Feature', 'Shortcut', 'RemoveFile')


def parse_idt(text):
    """The rows of an exported table: three header lines, then tab-separated rows."""
    lines = text.split('\n')
    if len(lines) < 3:
        return []
    columns = lines[0].rstrip('\r').split('\t')
    result = []
    for line in lines[3:]:
        line = line.rstrip('\r')
        if not line:
            continue
        values = line.split('\t')
        values += [''] * (len(columns) - len(values))
        result.append(dict(zip(columns, values)))
    return result


def export(package):
    tables = {}
    listed = subprocess.run(['msiinfo', 'tables', package], check=True, capture_output=True, text=True).stdout.split()
    with tempfile.TemporaryDirectory() as work:
        for name in TABLES:
            if name not in listed:
                continue
            # Run in a folder of its own: msiinfo writes a table's streams beside it.
            text = subprocess.run(['msiinfo', 'export', os.path.abspath(package), name], check=True,
                                  capture_output=True, text=True, cwd=work).stdout
            tables[name] = parse_idt(text)
    return tables


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    status = 0
    for package in sys.argv[1:]:
        findings = check(export(package))
        for finding in findings:
            print(f'{package}: {finding}')
        if findings:
            status = 1
        else:
            print(f'{package}: ICE38, ICE43, ICE57, ICE64, ICE91: no findings')
    return status


if __name__ == '__main__':
    sys.exit(main())
