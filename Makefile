# One word for each thing a developer does; see README.md.
FUZZ_SECONDS ?= 60
SOAK_SECONDS ?= 300
JOBS ?= $(shell nproc)

.PHONY: setup build test asan fuzz soak bench run format clean

setup:
	@scripts/setup

build: setup
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

test: build
	ctest --preset default -j $(JOBS)

asan: setup
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

fuzz: setup
	cmake --preset fuzz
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

clean:
	rm -rf build
