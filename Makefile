# Thin wrapper around CMake.
#   make            build the program, the sample generator and the manual page
#   make test       build everything, then run every test (ctest -L unit: the fast ones)
#   make demo       build, lay out fresh sample drives and start the converter
#   make install    install under PREFIX (default /usr/local), DESTDIR honoured
#   make uninstall  remove what make install installed, and the folders it made (same DESTDIR)
#   make package    build a Debian package, build/qfconvert_<version>_<arch>.deb
#   make bench      measure the program beside its peers (BENCHMARKS.md); fails when a goal is missed
BUILD      ?= build
PREFIX     ?= /usr/local
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=
DEMO       := $(BUILD)/demo

.PHONY: all configure build test test-sanitize fuzz bench demo install uninstall package clean

all: build

configure:
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS) --target qfconvert samplegen manpage

test: configure
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# The whole suite again, built with AddressSanitizer and UBSan.
test-sanitize:
	cmake -S . -B build-sanitize -DQF_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_ARGS)
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ctest --output-on-failure --no-tests=error -j $(JOBS)

# Each fuzz target for FUZZ_SECONDS, seeded from the sample generator's files.
FUZZ_SECONDS ?= 60
fuzz:
	cmake -S . -B build-fuzz -DQF_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_ARGS)
	cmake --build build-fuzz -j $(JOBS) --target record_codec_fuzz file_check_fuzz key_decoder_fuzz catch_facts_fuzz samplegen
	rm -rf build-fuzz/seeds && build-fuzz/samplegen build-fuzz/seeds
	mkdir -p build-fuzz/corpus/record_codec build-fuzz/corpus/file_check build-fuzz/corpus/key_decoder \
	  build-fuzz/corpus/catch_facts
	for t in record_codec file_check key_decoder catch_facts; do \
	  build-fuzz/$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -print_final_stats=1 \
	    -artifact_prefix=build-fuzz/$${t}- build-fuzz/corpus/$$t build-fuzz/seeds/A || exit 1; \
	done

# The real program's cost beside a peer measured in the same run (less, cat,
# a smaller folder, the workbook library's floor), in an optimised build. Fails when a goal is missed (the
# bench's status 1) or a figure cannot be measured here (status 2).
# QF_BENCH_ONLY=pass,keys,integrity,listing,codec,status,convert,export,terminal runs those alone.
bench:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release
	cmake --build build-bench -j $(JOBS) --target qf_bench
	build-bench/qf_bench --benchmark_min_time=0.2

demo: build
	rm -rf $(DEMO)
	$(BUILD)/samplegen $(DEMO)
	@tools/demo.sh $(BUILD)/qfconvert $(DEMO)

# Each install adds what it installed, and the folders it made, to
# BUILD/installed_files.txt and BUILD/installed_folders.txt (without
# DESTDIR); make uninstall removes those files, then those folders that are
# left empty: give it the DESTDIR that make install was given.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip
	@cd $(BUILD) && touch installed_files.txt installed_folders.txt && \
	  LC_ALL=C sort -u -o installed_files.txt installed_files.txt install_manifest.txt && \
	  LC_ALL=C sort -u -o installed_folders.txt installed_folders.txt install_folders.txt

uninstall:
	@if [ -f $(BUILD)/installed_files.txt ]; then \
	  while IFS= read -r f; do \
	    p="$(DESTDIR)$$f"; \
	    if [ -n "$$f" ] && { [ -e "$$p" ] || [ -L "$$p" ]; }; then rm -f -- "$$p" && echo "removed $$p"; fi; \
	  done < $(BUILD)/installed_files.txt; \
	  LC_ALL=C sort -r $(BUILD)/installed_folders.txt | while IFS= read -r d; do \
	    p="$(DESTDIR)$$d"; \
	    if [ -n "$$d" ] && [ -d "$$p" ] && rmdir -- "$$p" 2>/dev/null; then echo "removed folder $$p"; fi; \
	  done; \
	  rm -f $(BUILD)/installed_files.txt $(BUILD)/installed_folders.txt; \
	else \
	  echo "make uninstall: no $(BUILD)/installed_files.txt, so nothing is known to be installed from this build"; \
	fi

# A package that cpack refuses leaves none behind, an earlier one included.
package: build
	rm -f $(BUILD)/qfconvert_*.deb
	cd $(BUILD) && cpack -G DEB
	@ls $(BUILD)/qfconvert_*.deb

clean:
	rm -rf $(BUILD) build-sanitize build-fuzz build-bench
