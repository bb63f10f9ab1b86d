# The front door: every target installs what it needs, configures and builds.
BUILD ?= build
CMAKE_FLAGS ?=
GENERATOR := $(if $(shell command -v ninja 2>/dev/null),-G Ninja,)
PACKAGES := cmake g++ make nlohmann-json3-dev libgtest-dev libcli11-dev libssl-dev python3 unicode-data xfsprogs lintian strace time acl \
    bash-completion zsh fish

.PHONY: all build run test test-portable sanitize fuzz bench package clean packages windows test-windows bench-windows windows-packages windows-arm64 check-windows-arm64 macos check-macos musl test-musl dist check-dist

all: build

# Twice as many tests at a time as there are processors: many of them wait
# on a process or a signal more than they compute.
TEST_JOBS := $(shell echo $$(( $$(nproc) * 2 )))

# This machine's producer, which makes the shell completion of the builds
# whose own cannot run here (made where it is built already).
HOST_PRODUCER = $(abspath $(BUILD))/bin/zarvogen

packages:
	@scripts/ensure-packages $(PACKAGES)

$(BUILD)/CMakeCache.txt: | packages
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: packages $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --parallel

run: build
	@scripts/demo $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure --parallel $(TEST_JOBS)

# The whole suite against the portable signal loop that macOS builds, run here.
test-portable: packages
	cmake -S . -B $(BUILD)-portable $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DZARVO_PORTABLE_SIGNALS=ON
	cmake --build $(BUILD)-portable --parallel
	ctest --test-dir $(BUILD)-portable --output-on-failure --parallel $(TEST_JOBS) -LE slow

# The Debian package, in a build directory of its own, so that $(BUILD)
# installs its own launcher as the default still.
# The package's default template is the static musl launcher, built with Zig
# as make musl builds it; the default (glibc) launcher goes beside it.
PACKAGE_BUILD ?= $(BUILD)-package
package: packages musl
	cmake -S . -B $(PACKAGE_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	    -DZARVO_DEFAULT_TEMPLATE=$(MUSL_BIN)/zarvo
	cmake --build $(PACKAGE_BUILD) --parallel
	cd $(PACKAGE_BUILD) && cpack -G DEB

# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: packages
	cmake -S . -B $(BUILD)-sanitize $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVO_SANITIZE=ON
	cmake --build $(BUILD)-sanitize --parallel
	ASAN_OPTIONS=detect_leaks=1 ctest --test-dir $(BUILD)-sanitize --output-on-failure --parallel $(TEST_JOBS)

# Each fuzz target for FUZZ_SECONDS on a copy of its seed corpus.
FUZZ_SECONDS ?= 60
fuzz: packages
	@scripts/ensure-packages clang libclang-rt-14-dev
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVO_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build $(BUILD)-fuzz --parallel
	fuzz/run $(BUILD)-fuzz $(FUZZ_SECONDS)

# Release build of its own, so the figures never come from a debug build.
bench: packages musl
	@scripts/ensure-packages hyperfine valgrind gcc tini catatonit
	cmake -S . -B $(BUILD)-bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(BUILD)-bench --parallel
	bench/run $(BUILD)-bench $(BUILD)-musl-x86_64

# Windows: cross-built with mingw-w64 and run under Wine. About 1.2 GB of
# packages, so only these targets ask for them.
WINDOWS_BUILD ?= $(BUILD)-windows
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix wine64 wine googletest

windows-packages: packages
	@scripts/ensure-packages $(WINDOWS_PACKAGES)

windows: windows-packages
	cmake -S . -B $(WINDOWS_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DZARVO_HOST_PRODUCER=$(HOST_PRODUCER)
	cmake --build $(WINDOWS_BUILD) --parallel

# The Linux producer is built too: it makes Windows launchers in one of the tests.
test-windows: build windows
	scripts/test-windows $(WINDOWS_BUILD)

bench-windows: windows
	bench/run-windows $(WINDOWS_BUILD)

# Windows on arm64: cross-built with Zig's clang and mingw-w64, checked by
# structure alone (nothing here runs an arm64 Windows program).
windows-arm64: packages
	@scripts/ensure-zig > /dev/null
	@scripts/ensure-packages llvm-14
	cmake -S . -B $(WINDOWS_BUILD)-arm64 $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	    -DCMAKE_TOOLCHAIN_FILE=cmake/zig-windows.cmake
	cmake --build $(WINDOWS_BUILD)-arm64 --parallel

check-windows-arm64: build windows windows-arm64
	scripts/check-windows-arm64 $(BUILD) $(WINDOWS_BUILD) $(WINDOWS_BUILD)-arm64

# macOS, x86-64 and arm64: cross-built with Zig, which only these targets
# install (from the npm registry, by scripts/zig/package-lock.json, into a
# cache outside the tree). Nothing here can run a Mach-O file.
MACOS_ARCHS := x86_64 arm64

macos: packages
	@scripts/ensure-zig > /dev/null
	@scripts/ensure-packages llvm-14
	for arch in $(MACOS_ARCHS); do \
	    cmake -S . -B $(BUILD)-macos-$$arch $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	        -DCMAKE_TOOLCHAIN_FILE=cmake/zig-macos.cmake -DZARVO_HOST_PRODUCER=$(HOST_PRODUCER) \
	        -DZARVO_MACOS_ARCH=$$(if [ $$arch = arm64 ]; then echo aarch64; else echo $$arch; fi) && \
	    cmake --build $(BUILD)-macos-$$arch --parallel || exit 1; \
	done

# What can be checked of the macOS files here, with LLVM's Mach-O tools.
check-macos: build macos
	@scripts/ensure-packages llvm-14
	scripts/check-macos $(BUILD) $(foreach arch,$(MACOS_ARCHS),$(BUILD)-macos-$(arch))

# Static musl builds, x86-64 and arm64, with the same Zig: a launcher and a
# producer that need nothing of the Linux machine they are copied to. No
# Mach-O signing hash: there is no libcrypto of theirs to link.
MUSL_ARCHS := x86_64 arm64

musl: packages
	@scripts/ensure-zig > /dev/null
	for arch in $(MUSL_ARCHS); do \
	    cmake -S . -B $(BUILD)-musl-$$arch $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	        -DCMAKE_TOOLCHAIN_FILE=cmake/zig-linux-musl.cmake -DZARVO_CODE_SIGNATURES=OFF \
	        -DZARVO_HOST_PRODUCER=$(HOST_PRODUCER) \
	        -DZARVO_MUSL_ARCH=$$(if [ $$arch = arm64 ]; then echo aarch64; else echo $$arch; fi) && \
	    cmake --build $(BUILD)-musl-$$arch --parallel || exit 1; \
	done

# More static musl pairs, for CPUs whose suites run under qemu-user:
# make musl-x86 (32-bit x86), musl-riscv64, musl-ppc64le.
MUSL_MORE_ARCHS := x86 riscv64 ppc64le
zig_x86 := x86
zig_riscv64 := riscv64
zig_ppc64le := powerpc64le
MUSL_MORE := $(addprefix musl-,$(MUSL_MORE_ARCHS))
$(MUSL_MORE): musl-%: packages
	@scripts/ensure-zig > /dev/null
	cmake -S . -B $(BUILD)-musl-$* $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	    -DCMAKE_TOOLCHAIN_FILE=cmake/zig-linux-musl.cmake -DZARVO_CODE_SIGNATURES=OFF \
	    -DZARVO_HOST_PRODUCER=$(HOST_PRODUCER) -DZARVO_MUSL_ARCH=$(zig_$*)
	cmake --build $(BUILD)-musl-$* --parallel

# The whole Linux suite with the musl x86-64 launcher and producer as the
# programs under test; the in-process library tests test the host build.
MUSL_BIN = $(abspath $(BUILD))-musl-x86_64/bin
test-musl: build musl
	ZARVO_TEST_BIN=$(MUSL_BIN) ZARVO_TEST_NO_SIGNATURES=1 \
	    ctest --test-dir $(BUILD) --output-on-failure --parallel $(TEST_JOBS) -LE slow
	@scripts/check-no-iostreams nm $(MUSL_BIN)/zarvo-symbols

# The default flavour (static glibc launcher) for other Linux CPUs,
# cross-built with Debian's g++ for each: make armhf, make s390x. Their tests
# run the launcher under an explicitly started qemu-user, as do the musl
# arm64 one's.
CROSS_ARCHS := arm64 armhf i686 riscv64 ppc64le s390x
triplet_arm64 := aarch64-linux-gnu
triplet_armhf := arm-linux-gnueabihf
triplet_i686 := i686-linux-gnu
triplet_riscv64 := riscv64-linux-gnu
triplet_ppc64le := powerpc64le-linux-gnu
triplet_s390x := s390x-linux-gnu
qemu_arm64 := aarch64
qemu_armhf := arm
qemu_i686 := i386
qemu_riscv64 := riscv64
qemu_ppc64le := ppc64le
qemu_s390x := s390x

$(CROSS_ARCHS): packages
	@scripts/ensure-packages g++-$(triplet_$@)
	cmake -S . -B $(BUILD)-$@ $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	    -DCMAKE_TOOLCHAIN_FILE=cmake/linux-gnu-cross.cmake -DZARVO_CROSS_TRIPLET=$(triplet_$@) \
	    -DZARVO_HOST_PRODUCER=$(HOST_PRODUCER) \
	    -DZARVO_CODE_SIGNATURES=OFF
	cmake --build $(BUILD)-$@ --parallel

# One launcher's end-to-end suite and the producers on its files: test-armhf,
# test-s390x; test-arm64 also runs the musl arm64 launcher's suite.
CROSS_TESTS := $(addprefix test-,$(CROSS_ARCHS))
$(CROSS_TESTS): test-%: build %
	@scripts/ensure-packages qemu-user-static
	ZARVO_CROSS_ROOT=/usr/$(triplet_$*) scripts/test-cross $(BUILD) qemu-$(qemu_$*)-static $(BUILD)-$* \
	    $(musl_$*)
# The musl pairs of a CPU run in the same suite as its glibc launcher.
musl_arm64 := $(BUILD)-musl-arm64
musl_i686 := $(BUILD)-musl-x86
musl_riscv64 := $(BUILD)-musl-riscv64
musl_ppc64le := $(BUILD)-musl-ppc64le
test-arm64: musl
test-i686: musl-x86
test-riscv64: musl-riscv64
test-ppc64le: musl-ppc64le

# Every CPU's suite at once: each runs one test process under qemu-user.
# The packages come first, in one apt-get: two at once would fight for its lock.
test-cross: build
	@scripts/ensure-packages qemu-user-static $(foreach arch,$(CROSS_ARCHS),g++-$(triplet_$(arch)))
	$(MAKE) $(CROSS_TESTS)

.PHONY: $(CROSS_ARCHS) $(CROSS_TESTS) test-cross $(MUSL_MORE)

# Release archives of every flavour built here, with their SHA256SUMS, and
# the check that two directories give the same bytes.
DIST ?= $(CURDIR)/dist
dist:
	scripts/dist $(DIST)

check-dist: packages
	scripts/check-dist

clean:
	rm -rf $(BUILD) $(BUILD)-package $(BUILD)-bench $(BUILD)-sanitize $(BUILD)-fuzz $(BUILD)-portable $(WINDOWS_BUILD) $(WINDOWS_BUILD)-arm64 \
	    $(foreach arch,$(MACOS_ARCHS),$(BUILD)-macos-$(arch)) $(foreach arch,$(MUSL_ARCHS) $(MUSL_MORE_ARCHS),$(BUILD)-musl-$(arch)) $(foreach arch,$(CROSS_ARCHS),$(BUILD)-$(arch))
