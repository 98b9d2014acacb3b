# Import libraries that load their system library at its first call
# rather than when the process starts.
#
# Under Wine a process that loads user32 (and with it gdi32 and the
# fonts) ends about 40 ms later than one that loads kernel32 alone, and one
# that also starts COM and asks shell32 for a folder about 85 ms later
# (medians of small programs started 15 times each); on Windows the same
# loading costs less, but it costs. A
# silent uninstall runs in two processes (the uninstaller and its clean-up
# copy) and the first of them needs none of these libraries. The program's
# calls into them go through these libraries instead, and MinGW-w64's
# delay-load helper (___delayLoadHelper2 in libmingwex) loads the system
# library by name at the first call: from the system folder alone, since
# the program restricts the library search before any of its code runs
# (app/LibrarySearch.cpp).
#
# Each library is made at configure time from the toolchain's own import
# library: every function it exports (its text symbols: "_Name@N" or
# "_Name" in 32 bits, "Name" in 64) goes into a module-definition file,
# from which dlltool writes the delay-import library (-y) with the
# undecorated names that the system library exports (-k).
#
# setup_delayload_libraries(<out-var> lib...) sets <out-var> to the
# imported targets delayload_<lib>, to be linked in place of <lib>.
function(setup_delayload_libraries out)
    set(dir ${CMAKE_BINARY_DIR}/delayload)
    file(MAKE_DIRECTORY ${dir})
    set(targets)
    # 32-bit symbols carry a leading underscore that the export names have
    # not; 64-bit ones none.
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(prefix "_")
    else()
        set(prefix "")
    endif()
    foreach(lib ${ARGN})
        execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=lib${lib}.a
                        OUTPUT_VARIABLE import OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT IS_ABSOLUTE "${import}" OR NOT EXISTS "${import}")
            message(FATAL_ERROR "no import library lib${lib}.a in the toolchain")
        endif()
        execute_process(COMMAND ${CMAKE_DLLTOOL} --identify ${import}
                        OUTPUT_VARIABLE dll OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
        execute_process(COMMAND ${CMAKE_NM} -g --defined-only ${import}
                        OUTPUT_VARIABLE symbols RESULT_VARIABLE nm_failed)
        if(failed OR nm_failed OR NOT dll)
            message(FATAL_ERROR "cannot read the import library ${import}")
        endif()
        string(REGEX MATCHALL " T ${prefix}[^\n]+" functions "${symbols}")
        list(TRANSFORM functions REPLACE "^ T ${prefix}" "")
        list(REMOVE_DUPLICATES functions)
        list(SORT functions)
        list(JOIN functions "\n" exports)
        set(def ${dir}/${lib}.def)
        file(WRITE ${def}.new "LIBRARY \"${dll}\"\nEXPORTS\n${exports}\n")
        file(COPY_FILE ${def}.new ${def} ONLY_IF_DIFFERENT)
        set(archive ${dir}/lib${lib}_delay.a)
        add_custom_command(OUTPUT ${archive}
            COMMAND ${CMAKE_DLLTOOL} -k -d ${def} -D ${dll} -y ${archive}
            DEPENDS ${def} VERBATIM)
        add_custom_target(delayload_${lib}_archive DEPENDS ${archive})
        add_library(delayload_${lib} STATIC IMPORTED GLOBAL)
        set_target_properties(delayload_${lib} PROPERTIES IMPORTED_LOCATION ${archive})
        add_dependencies(delayload_${lib} delayload_${lib}_archive)
        list(APPEND targets delayload_${lib})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()
