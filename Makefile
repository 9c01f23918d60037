# make        build the server (installing missing Debian packages first)
# make run    build and start the server
# make test   build and run every test
# make sanitize, make fuzz, make bench: the checks that CI and developers add

BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: all deps build run test sanitize fuzz bench clean

all: build

deps:
	@sh tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)

run: build
	./$(BUILD)/dorvu

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

# The tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DDORVU_SANITIZE=ON
	cmake --build build-sanitize -j$(JOBS)
	ctest --test-dir build-sanitize --output-on-failure -j$(JOBS)

# A bounded libFuzzer run over each fuzz target, seeded from its corpus.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORVU_FUZZ=ON
	cmake --build build-fuzz -j$(JOBS)
	sh tests/fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DDORVU_BENCH=ON -DDORVU_TESTS=OFF
	cmake --build build-bench -j$(JOBS)
	sh bench/run.sh build-bench

clean:
	rm -rf $(BUILD) build-sanitize build-fuzz build-bench
