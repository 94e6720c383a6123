#!/usr/bin/env python3
"""scripts/msi-table-check.py's rules on small sets of tables written for each
case, so that the check of the real packages cannot pass by finding nothing.

    msi_table_check_test.py --script path/to/msi-table-check.py
"""

import argparse
import importlib.util
import sys
import unittest

check = None


def per_user_tables():
    """A sound per-user package: the program in LocalAppData\\Programs\\App,
    an HKCU key path, a Start menu shortcut, both folders removed."""
    return {
        'Property': [],
        'Directory': [
            {'Directory': 'TARGETDIR', 'Directory_Parent': ''},
            {'Directory': 'LocalAppDataFolder', 'Directory_Parent': 'TARGETDIR'},
            {'Directory': 'Programs', 'Directory_Parent': 'LocalAppDataFolder'},
            {'Directory': 'INSTALLDIR', 'Directory_Parent': 'Programs'},
            {'Directory': 'ProgramMenuFolder', 'Directory_Parent': 'TARGETDIR'},
        ],
        'Component': [
            {'Component': 'Program', 'Directory_': 'INSTALLDIR', 'Attributes': '4', 'KeyPath': 'regkey'},
            {'Component': 'Folder', 'Directory_': 'Programs', 'Attributes': '4', 'KeyPath': 'regfolder'},
        ],
        'Registry': [
            {'Registry': 'regkey', 'Root': '1', 'Component_': 'Program'},
            {'Registry': 'regfolder', 'Root': '1', 'Component_': 'Folder'},
        ],
        'File': [{'File': 'app.exe', 'Component_': 'Program'}],
        'Feature': [{'Feature': 'Complete'}],
        'Shortcut': [{'Shortcut': 'Menu', 'Directory_': 'ProgramMenuFolder', 'Component_': 'Program',
                      'Target': '[INSTALLDIR]app.exe'}],
        'RemoveFile': [
            {'FileKey': 'r1', 'DirProperty': 'INSTALLDIR', 'FileName': ''},
            {'FileKey': 'r2', 'DirProperty': 'Programs', 'FileName': ''},
        ],
    }


def per_machine_tables():
    """A sound per-machine package: Program Files, the file as key path, an
    HKLM value, a Start menu shortcut (the common one, ALLUSERS 1)."""
    return {
        'Property': [{'Property': 'ALLUSERS', 'Value': '1'}],
        'Directory': [
            {'Directory': 'TARGETDIR', 'Directory_Parent': ''},
            {'Directory': 'ProgramFiles64Folder', 'Directory_Parent': 'TARGETDIR'},
            {'Directory': 'INSTALLDIR', 'Directory_Parent': 'ProgramFiles64Folder'},
            {'Directory': 'ProgramMenuFolder', 'Directory_Parent': 'TARGETDIR'},
        ],
        'Component': [{'Component': 'Program', 'Directory_': 'INSTALLDIR', 'Attributes': '256',
                       'KeyPath': 'app.exe'}],
        'Registry': [{'Registry': 'reg', 'Root': '2', 'Component_': 'Program'}],
        'File': [{'File': 'app.exe', 'Component_': 'Program'}],
        'Feature': [{'Feature': 'Complete'}],
        'Shortcut': [{'Shortcut': 'Menu', 'Directory_': 'ProgramMenuFolder', 'Component_': 'Program',
                      'Target': '[INSTALLDIR]app.exe'}],
        'RemoveFile': [],
    }


def edit(base, change):
    tables = base()
    change(tables)
    return tables


def set_row(table, key_column, key, **values):
    def change(tables):
        for row in tables[table]:
            if row[key_column] == key:
                row.update(values)
    return change


def add_row(table, **row):
    return lambda tables: tables[table].append(row)


def drop_rows(table, column, value):
    def change(tables):
        tables[table] = [r for r in tables[table] if r.get(column) != value]
    return change


def both(*changes):
    def change(tables):
        for c in changes:
            c(tables)
    return change


# name, tables, the findings' beginnings (empty: none).
CASES = [
    ('SoundPerUserPackagePasses', per_user_tables(), []),
    ('SoundPerMachinePackagePasses', per_machine_tables(), []),
    ('ProfileComponentWithFileKeyPath',
     edit(per_user_tables, set_row('Component', 'Component', 'Program', Attributes='0', KeyPath='app.exe')),
     ['ICE38: component Program', 'ICE43: shortcut Menu', 'ICE57: component Program']),
    ('ProfileComponentWithHklmKeyPath',
     edit(per_user_tables, set_row('Registry', 'Registry', 'regkey', Root='2')),
     ['ICE38: component Program', 'ICE43: shortcut Menu', 'ICE57: component Program']),
    ('HkmuIsTheUsersWithoutAllUsers',
     edit(per_user_tables, set_row('Registry', 'Registry', 'regkey', Root='-1')), []),
    ('ShortcutInTheUsersMenuFromAMachineComponent',
     edit(per_machine_tables, drop_rows('Property', 'Property', 'ALLUSERS')),
     ['ICE43: shortcut Menu', 'ICE57: component Program']),
    ('AdvertisedShortcutNeedsNoHkcuKeyPath',
     edit(per_machine_tables, both(drop_rows('Property', 'Property', 'ALLUSERS'),
                                   set_row('Shortcut', 'Shortcut', 'Menu', Target='Complete'))),
     ['ICE57: component Program']),
    ('PerUserComponentWithAnHklmValue',
     edit(per_user_tables, add_row('Registry', Registry='machine', Root='2', Component_='Program')),
     ['ICE57: component Program has a per-user key path and per-machine registry value machine']),
    ('PerMachineComponentWithAnHkcuValue',
     edit(per_machine_tables, add_row('Registry', Registry='user', Root='1', Component_='Program')),
     ['ICE57: component Program has a per-machine key path and per-user registry value user']),
    ('ProfileFolderNotRemoved',
     edit(per_user_tables, drop_rows('RemoveFile', 'DirProperty', 'Programs')),
     ['ICE64: folder Programs']),
    ('RemovingAFileIsNotRemovingTheFolder',
     edit(per_user_tables, set_row('RemoveFile', 'DirProperty', 'Programs', FileName='*.tmp')),
     ['ICE64: folder Programs']),
    ('PerUserFolderOfAPerMachinePackage',
     edit(per_user_tables, add_row('Property', Property='ALLUSERS', Value='1')),
     # The broken mix of ALLUSERS=1 on a per-user package: the program in
     # the installing user's folder, the shortcut in the common menu.
     ['ICE91: file app.exe', 'ICE57: component Program has a per-user key path and per-machine shortcut Menu']),
    ('AllUsersTwoAlsoCounts',
     edit(per_user_tables, add_row('Property', Property='ALLUSERS', Value='2')),
     ['ICE91: file app.exe']),
    ('MenuFolderOfAPerMachinePackageIsCommon', per_machine_tables(), []),
]


class MsiTableCheckTest(unittest.TestCase):
    pass


def make_case(tables, expected):
    def test(self):
        findings = check(tables)
        self.assertEqual(len(findings), len(expected), findings)
        for finding, start in zip(sorted(findings), sorted(expected)):
            self.assertTrue(finding.startswith(start), f'{finding!r} does not start with {start!r}')
    return test


for name, tables, expected in CASES:
    setattr(MsiTableCheckTest, f'test_{name}', make_case(tables, expected))


def main():
    global check
    parser = argparse.ArgumentParser()
    parser.add_argument('--script', required=True)
    args, rest = parser.parse_known_args()
    spec = importlib.util.spec_from_file_location('msi_table_check', args.script)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    check = module.check
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == '__main__':
    main()
