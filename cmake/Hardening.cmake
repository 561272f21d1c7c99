# The client parses what a server sends, so every program is built as distributions build such
# programs: fortified C library calls, a stack protector, position-independent executables and
# a read-only relocation table bound at start-up. Each flag is left out where the packager's
# own flags (CFLAGS, CXXFLAGS, LDFLAGS) already say something about it, so theirs win;
# -DINTERCOM_HARDENING=OFF leaves out all of them.
option(INTERCOM_HARDENING "Build with fortified calls, stack protector, PIE and full RELRO" ON)

if(NOT INTERCOM_HARDENING)
    return()
endif()

string(TOUPPER "${CMAKE_BUILD_TYPE}" _intercom_config)
set(_intercom_compile_flags
    "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_intercom_config}}")
set(_intercom_link_flags
    "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${_intercom_config}}")

# The C library's checks need the optimiser (without it glibc warns and checks nothing), and
# they bypass the sanitizers' interceptors of the same calls, so those builds go without.
if(NOT _intercom_compile_flags MATCHES "_FORTIFY_SOURCE"
    AND NOT (INTERCOM_ASAN_UBSAN OR INTERCOM_TSAN OR INTERCOM_FUZZ))
    # A compiler may define it already, at another level.
    add_compile_options(
        "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()

if(NOT _intercom_compile_flags MATCHES "-f(no-)?stack-protector")
    add_compile_options(-fstack-protector-strong)
endif()

if(NOT "${_intercom_compile_flags} ${_intercom_link_flags}" MATCHES "-f(no-)?(pie|PIE)|-no-pie")
    include(CheckPIESupported)
    check_pie_supported()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()

if(NOT _intercom_link_flags MATCHES "relro")
    add_link_options(LINKER:-z,relro)
endif()
if(NOT _intercom_link_flags MATCHES "-z,? *(now|lazy)")
    add_link_options(LINKER:-z,now)
endif()
