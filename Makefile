# Thin wrapper around CMake.
#   make          build everything into build/
#   make test     build, then run every test
#   make demo     build, lay out fresh sample drives and start the converter
#   make install  install the program and its manual page under PREFIX
BUILD  ?= build
PREFIX ?= /usr/local
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)
DEMO   := $(BUILD)/demo

.PHONY: all build test test-sanitize fuzz bench demo install clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole suite again, built with AddressSanitizer and UBSan.
test-sanitize:
	cmake -S . -B build-sanitize -DQF_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ctest --output-on-failure -j $(JOBS)

# Each fuzz target for FUZZ_SECONDS, seeded from the sample generator's files.
FUZZ_SECONDS ?= 60
fuzz:
	cmake -S . -B build-fuzz -DQF_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-fuzz -j $(JOBS) --target record_codec_fuzz file_check_fuzz samplegen
	rm -rf build-fuzz/seeds && build-fuzz/samplegen build-fuzz/seeds
	mkdir -p build-fuzz/corpus/record_codec build-fuzz/corpus/file_check
	for t in record_codec file_check; do \
	  build-fuzz/$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -print_final_stats=1 \
	    -artifact_prefix=build-fuzz/$${t}- build-fuzz/corpus/$$t build-fuzz/seeds/A || exit 1; \
	done

# The program's own cost, measured side by side in an optimised build.
bench:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release
	cmake --build build-bench -j $(JOBS) --target qf_bench qfconvert
	build-bench/qf_bench --benchmark_min_time=0.2

demo: build
	rm -rf $(DEMO)
	$(BUILD)/samplegen $(DEMO)
	@cd $(DEMO) && QF_DRIVE_A="$$PWD/A" QF_DRIVE_B="$$PWD/B" ../qfconvert; \
	  status=$$?; echo "qfconvert ended with status $$status; drive A: $(DEMO)/A, drive B: $(DEMO)/B"

install: build
	install -d $(DESTDIR)$(PREFIX)/bin $(DESTDIR)$(PREFIX)/share/man/man1
	install -m 755 $(BUILD)/qfconvert $(DESTDIR)$(PREFIX)/bin/qfconvert
	install -m 644 qfconvert.1 $(DESTDIR)$(PREFIX)/share/man/man1/qfconvert.1

clean:
	rm -rf $(BUILD) build-sanitize build-fuzz build-bench
