# Third-party libraries, all from Debian packages (scripts/install-deps.sh).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(glm REQUIRED)
find_package(Boost REQUIRED COMPONENTS filesystem)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
