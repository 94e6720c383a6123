#!/usr/bin/env bash
# scripts/check-release.sh on a release made here as a release is made: the
# built executable signed with a throw-away certificate, both packages made
# from the signed executable and signed themselves. The check must pass on
# those, and fail on a signed executable that differs by one byte and on a
# package made with another setting (its help link).
#
#   release-check-test.sh BUILD WORK
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
built=$(cd "$1" && pwd)
rm -rf "$2"
mkdir -p "$2"
work=$(cd "$2" && pwd)
cd "$work"

openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
    -subj "/CN=Loomstead release check test" -addext "extendedKeyUsage=codeSigning" >/dev/null 2>&1
sign() {  # sign IN OUT
    osslsigncode sign -certs cert.pem -key key.pem -h sha256 -n Loomstead -in "$1" -out "$2" >/dev/null
}
rebuild() {  # rebuild SCOPE EXE OUT [SCRIPT]
    cmake -DEXE="$2" -DSTAGING="$work/staging-$1" -DOUTPUT="$3" -P "${4:-$built/package-rebuild-$1.cmake}" >/dev/null
}

sign "$built/loomstead.exe" loomstead.exe
for scope in user machine; do
    rebuild $scope "$work/loomstead.exe" unsigned-$scope.msi
    sign unsigned-$scope.msi loomstead-$scope.msi
done

fail() { echo "release-check-test: $*" >&2; exit 1; }

# The release as made: every file matches.
out=$(bash "$top/scripts/check-release.sh" --built "$built" loomstead.exe loomstead-user.msi loomstead-machine.msi) ||
    fail "the check refused the release made from this build:"$'\n'"$out"
echo "$out"
[ "$(grep -c '^same as the build' <<<"$out")" = 5 ] || fail "not five matches:"$'\n'"$out"

# A signed executable one byte off.
cp "$built/loomstead.exe" changed.exe
printf '\x01' | dd of=changed.exe bs=1 seek=$(($(stat -c %s changed.exe) - 1)) conv=notrunc status=none
sign changed.exe changed-signed.exe
if out=$(bash "$top/scripts/check-release.sh" --built "$built" changed-signed.exe 2>&1); then
    fail "a changed executable passed:"$'\n'"$out"
fi
grep -q '^DIFFERENT: changed-signed.exe' <<<"$out" || fail "no DIFFERENT line for the changed executable:"$'\n'"$out"

# A package of the same executable with another help link.
sed 's|set(HELP_LINK .*|set(HELP_LINK [==[https://example.invalid/help/]==])|' "$built/package-rebuild-user.cmake" \
    >other-settings.cmake
rebuild user "$work/loomstead.exe" other-unsigned.msi "$work/other-settings.cmake"
sign other-unsigned.msi other.msi
if out=$(bash "$top/scripts/check-release.sh" --built "$built" other.msi 2>&1); then
    fail "a package with another help link passed:"$'\n'"$out"
fi
grep -q 'example.invalid' <<<"$out" || fail "the difference is not named:"$'\n'"$out"
echo "release check test passed"
