#!/bin/sh
# The Debian package: what it holds, that lintian finds no error in it, and
# that the producer and template it unpacks make working launchers.
# Usage: package_test.sh BUILD_DIR CPACK
set -eu
build="$1"
cpack="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...
    description="$1"
    shift
    if "$@" > "$work/out" 2>&1; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $description"
        cat "$work/out"
    fi
}

"$cpack" --config "$build/CPackConfig.cmake" -B "$work" > "$work/log" 2>&1 || { cat "$work/log"; exit 1; }
deb=$(ls "$work"/zarvogen_*.deb)

dpkg-deb --info "$deb" > "$work/info"
check "control fields" grep -q -x " Package: zarvogen" "$work/info"
check "maintainer" grep -q -x " Maintainer: The zarvo authors <maintainers@zarvo.invalid>" "$work/info"
check "dependencies" grep -q "^ Depends: .*libc6" "$work/info"

dpkg-deb --contents "$deb" | awk '{ print $NF }' > "$work/contents"
for path in ./usr/bin/zarvogen ./usr/libexec/zarvogen/zarvo \
    ./usr/share/man/man1/zarvogen.1.gz ./usr/share/man/man1/zarvo.1.gz \
    ./usr/share/doc/zarvogen/README.md ./usr/share/doc/zarvogen/copyright \
    ./usr/share/doc/zarvogen/changelog.Debian.gz ./usr/share/lintian/overrides/zarvogen \
    ./usr/share/bash-completion/completions/zarvogen ./usr/share/zsh/vendor-completions/_zarvogen \
    ./usr/share/fish/vendor_completions.d/zarvogen.fish; do
    check "holds $path" grep -q -x "$path" "$work/contents"
done

dpkg-deb -x "$deb" "$work/root"
for binary in usr/bin/zarvogen usr/libexec/zarvogen/zarvo; do
    check "$binary stripped" sh -c "! readelf -S '$work/root/$binary' | grep -q '\.symtab'"
done
"$work/root/usr/bin/zarvogen" create "$work/greet" /bin/echo hello > "$work/out" 2>&1
check "unpacked launcher runs" sh -c "test \"\$('$work/greet' world)\" = 'hello world'"
# Made with a musl launcher as the default (make package), the package holds
# that one as the template and the glibc one beside it, for --template.
libexec="$work/root/usr/libexec/zarvogen"
if grep -q -x ./usr/libexec/zarvogen/zarvo-glibc "$work/contents"; then
    check "the default template is the musl launcher" sh -c "! grep -q GLIBC_TUNABLES '$libexec/zarvo'"
    check "the glibc template is glibc's" grep -q GLIBC_TUNABLES "$libexec/zarvo-glibc"
    check "zarvo-glibc stripped" sh -c "! readelf -S '$libexec/zarvo-glibc' | grep -q '\.symtab'"
    "$work/root/usr/bin/zarvogen" create --template "$libexec/zarvo-glibc" "$work/greet-glibc" \
        /bin/echo hello > "$work/out" 2>&1
    check "a launcher from the glibc template runs" \
        sh -c "test \"\$('$work/greet-glibc' world)\" = 'hello world'"
fi
check "copyright is the license" grep -q "MIT" "$work/root/usr/share/doc/zarvogen/copyright"

if command -v lintian > /dev/null; then
    # lintian leaves its caches in TMPDIR; this run's directory takes them away.
    mkdir "$work/tmp"
    check "lintian finds no error" env TMPDIR="$work/tmp" lintian --fail-on error "$deb"
    TMPDIR="$work/tmp" lintian -I --pedantic "$deb" > "$work/lintian" 2>&1 || true
    check "hardened, no needless sections" sh -c "! grep -E 'hardening-|binary-has-unneeded-section' '$work/lintian'"
else
    echo "lintian is not installed: not run"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
