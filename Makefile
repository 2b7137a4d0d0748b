# One word for each thing a developer does; see README.md.
FUZZ_SECONDS ?= 60
SOAK_SECONDS ?= 300
JOBS ?= $(shell nproc)
# The tests mostly wait (for daemons, displays, sockets), so they run several per core.
TEST_JOBS ?= $(shell echo $$(( $$(nproc) * 4 )))
# Extra configure arguments, e.g. CMAKE_ARGS=-DPRAVEL_WERROR=ON as CI passes.
CMAKE_ARGS ?=

.PHONY: FORCE setup build test package-check asan fuzz soak bench run format format-check clean

setup:
	@scripts/setup

build: build/default/build.ninja
	cmake --build --preset default -j $(JOBS)

# Configured when the folder is new, the presets have changed or arguments are given; after
# that the build runs CMake again by itself whenever a CMakeLists.txt changes.
build/default/build.ninja: CMakePresets.json $(if $(CMAKE_ARGS),FORCE) | setup
	cmake --preset default $(CMAKE_ARGS)

FORCE:

test: build
	ctest --preset default -j $(TEST_JOBS)

# The Debian package as Debian would judge it: lintian without errors or warnings, valid AppStream.
package-check: build
	packaging/check-package build/default

asan: setup
	cmake --preset asan $(CMAKE_ARGS)
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

fuzz: setup
	cmake --preset fuzz $(CMAKE_ARGS)
	cmake --build --preset fuzz -j $(JOBS)
	scripts/run-fuzzers $(FUZZ_SECONDS)

soak: build
	build/default/tools/soak/pravel-soak --seconds $(SOAK_SECONDS)

bench: build
	scripts/run-benchmarks build/default/bench

run: build
	scripts/run-demo

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# Fails on the first file that `make format` would change.
format-check: setup
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	rm -rf build
