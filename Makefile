# make        build/setup.exe (installs nothing: names the Debian packages that are missing)
# make test   build, prepare the Wine prefixes and run every test
# make demo   install and uninstall a small demo package under Wine
# make package  the release package build/Pictavo6Setup.exe (of the demo package unless
#               PACKAGE_DIR=folder; OUT=file; SIGN_CERT=... SIGN_KEY=... [SIGN_PASS_FILE=...]
#               [SIGN_TIMESTAMP=url] sign it; INSTALLER_URL=address: where it is published, for
#               its winget manifest, written beside it)
# make screenshots  pictures of the wizard in docs/, taken on a virtual X display
# make bench  time installation and removal against NSIS, an MSI and the floor
BUILD ?= build
B := $(abspath $(BUILD))

.PHONY: all test demo package screenshots bench clean

# The configurations are named in CMakePresets.json.
all:
	@scripts/bootstrap.sh --check
	@cmake -S . --preset setup -B $(B) >/dev/null
	@cmake --build $(B) -j$$(nproc)

# The commands below install what is missing first (scripts/bootstrap.sh).
test:
	@scripts/run-tests.sh $(B)

demo:
	@scripts/bootstrap.sh
	@$(MAKE) --no-print-directory all
	@scripts/demo.sh $(B)

package:
	@scripts/bootstrap.sh
	@$(MAKE) --no-print-directory all
	@PACKAGE_DIR="$(PACKAGE_DIR)" OUT="$(OUT)" SIGN_CERT="$(SIGN_CERT)" SIGN_KEY="$(SIGN_KEY)" \
	 SIGN_PASS_FILE="$(SIGN_PASS_FILE)" SIGN_TIMESTAMP="$(SIGN_TIMESTAMP)" INSTALLER_URL="$(INSTALLER_URL)" \
	 scripts/make-package.sh $(B)

screenshots:
	@scripts/screenshots.sh $(B)

bench:
	@scripts/bench.sh $(B)

clean:
	rm -rf $(B)
