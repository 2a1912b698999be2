# cmake -P script: checks the Debian packages that scripts/package made in
# PACKAGE_DIR from the build tree BUILD_DIR: exactly one package per install
# component, each holding that component's files and links under /usr with
# the libraries in the multiarch folder, with its section, dependencies and
# control files, its programs without a run path, and with nothing from
# lintian but the warnings listed below.
#   cmake -DBUILD_DIR=build/package -DPACKAGE_DIR=build/packages \
#         -P tests/package/CheckDebianPackages.cmake
cmake_minimum_required(VERSION 3.25)
file(REAL_PATH ${BUILD_DIR} BUILD_DIR)
file(REAL_PATH ${PACKAGE_DIR} PACKAGE_DIR)
load_cache(${BUILD_DIR} READ_WITH_PREFIX build_ CMAKE_PROJECT_VERSION CMAKE_BUILD_TYPE)
set(VERSION ${build_CMAKE_PROJECT_VERSION})
set(BUILD_TYPE ${build_CMAKE_BUILD_TYPE})
execute_process(COMMAND dpkg-architecture -qDEB_HOST_MULTIARCH
    OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND dpkg --print-architecture
    OUTPUT_VARIABLE architecture OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(LIBDIR lib/${multiarch})
include(${CMAKE_CURRENT_LIST_DIR}/PackageChecks.cmake)

# What each package holds besides its files: its section, what its Depends
# field must name (regular expressions, one per dependency), and the text of
# its control files besides control, md5sums and the maintainer scripts.
set(ldconfig_trigger "activate-noawait ldconfig")
set(section_debugkit libs)
set(depends_debugkit "libnorv-pelmbaseutil-standin${norv_major} \\(= ${VERSION}\\)"
    "libace-[0-9.]+ \\(>= [^)]+\\)" "libc6 \\(>= [^)]+\\)" "libstdc\\+\\+6 \\(>= [^)]+\\)")
set(shlibs_debugkit "libnorv_debugkit ${norv_major} libnorv-debugkit${norv_major} (>= ${VERSION})")
set(triggers_debugkit ${ldconfig_trigger})
set(section_debugkit-dev libdevel)
set(depends_debugkit-dev "libnorv-debugkit${norv_major} \\(= ${VERSION}\\)"
    "libnorv-pelmbaseutil-standin-dev \\(= ${VERSION}\\)" "libace-dev" "pkg-config")
set(section_pelmbaseutil libs)
set(depends_pelmbaseutil "libc6 \\(>= [^)]+\\)" "libstdc\\+\\+6 \\(>= [^)]+\\)")
set(shlibs_pelmbaseutil
    "libpelmbaseutil ${norv_major} libnorv-pelmbaseutil-standin${norv_major} (>= ${VERSION})")
set(triggers_pelmbaseutil ${ldconfig_trigger})
set(section_pelmbaseutil-dev libdevel)
set(depends_pelmbaseutil-dev "libnorv-pelmbaseutil-standin${norv_major} \\(= ${VERSION}\\)")
set(section_norv-trace utils)
set(depends_norv-trace "libnorv-debugkit${norv_major} \\(= ${VERSION}\\)"
    "libnorv-pelmbaseutil-standin${norv_major} \\(= ${VERSION}\\)" "libc6 \\(>= [^)]+\\)"
    "libstdc\\+\\+6 \\(>= [^)]+\\)")

# The warnings lintian may give, as "<package>: <tag>", and why they stay.
set(accepted_warnings
    # CPack's Debian generator writes a postinst and a postrm that call
    # ldconfig into every package with a shared library under /usr/lib; the
    # ldconfig trigger, which lintian asks for, does the same.
    "${NORV_PACKAGE_debugkit}: maintscript-calls-ldconfig"
    "${NORV_PACKAGE_pelmbaseutil}: maintscript-calls-ldconfig"
    # Our trace manager's package is named so that nobody takes it for the
    # platform's own library, whose SONAME it keeps.
    "${NORV_PACKAGE_pelmbaseutil}: package-name-doesnt-match-sonames")

set(failures)
# norv_fail(MESSAGE): adds MESSAGE to the failures, reported at the end.
function(norv_fail message)
    set(failures ${failures} "${message}" PARENT_SCOPE)
endfunction()

# norv_deb_entries(VAR DEB): the files and links in DEB, as "path" and
# "path -> target", directories left out.
function(norv_deb_entries var deb)
    execute_process(COMMAND dpkg-deb --contents ${deb}
        OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "[^\n]+" lines "${listing}")
    set(entries)
    foreach(line IN LISTS lines)
        if(line MATCHES "^([-l])[^ ]+ +[^ ]+ +[0-9]+ [0-9-]+ [0-9:]+ \\./(.+)$")
            list(APPEND entries "${CMAKE_MATCH_2}")
        elseif(NOT line MATCHES "^d")
            message(FATAL_ERROR "${deb}: unexpected entry ${line}")
        endif()
    endforeach()
    list(SORT entries)
    set(${var} ${entries} PARENT_SCOPE)
endfunction()

# norv_expected_entries(VAR COMPONENT): the entries of COMPONENT's package,
# the library links with the file each points to.
function(norv_expected_entries var component)
    norv_component_files(files ${component})
    set(entries)
    foreach(file IN LISTS files)
        if(file MATCHES "/([^/]+\\.so)\\.${norv_major}$")
            string(APPEND file " -> ${CMAKE_MATCH_1}.${VERSION}")
        elseif(file MATCHES "/([^/]+\\.so)$")
            string(APPEND file " -> ${CMAKE_MATCH_1}.${norv_major}")
        endif()
        list(APPEND entries "usr/${file}")
    endforeach()
    list(SORT entries)
    set(${var} ${entries} PARENT_SCOPE)
endfunction()

# norv_check_depends(PACKAGE DEPENDS EXPECTED...): DEPENDS, a Depends field,
# names one dependency matching each of EXPECTED.
function(norv_check_depends package depends)
    string(REPLACE ", " ";" dependencies "${depends}")
    foreach(pattern IN LISTS ARGN)
        set(matched FALSE)
        foreach(dependency IN LISTS dependencies)
            if(dependency MATCHES "^${pattern}$")
                set(matched TRUE)
            endif()
        endforeach()
        if(NOT matched)
            norv_fail("${package}: no dependency matches \"${pattern}\" in \"${depends}\"")
        endif()
    endforeach()
    set(failures ${failures} PARENT_SCOPE)
endfunction()

# norv_check_controls(DEB PACKAGE COMPONENT): the control files of DEB.
function(norv_check_controls deb package component)
    set(control_dir ${WORK_DIR}/control-${package})
    execute_process(COMMAND dpkg-deb --control ${deb} ${control_dir} COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB controls RELATIVE ${control_dir} ${control_dir}/*)
    # CPack's maintainer scripts, see accepted_warnings.
    list(REMOVE_ITEM controls control md5sums postinst postrm)
    list(SORT controls)
    set(expected)
    foreach(control IN ITEMS shlibs triggers)
        if(DEFINED ${control}_${component})
            list(APPEND expected ${control})
        endif()
    endforeach()
    if(NOT "${controls}" STREQUAL "${expected}")
        list(JOIN controls " " controls)
        list(JOIN expected " " expected)
        norv_fail("${package}: control files \"${controls}\", expected \"${expected}\"")
    else()
        foreach(control IN LISTS controls)
            file(READ ${control_dir}/${control} text)
            if(NOT text STREQUAL "${${control}_${component}}\n")
                norv_fail("${package}: ${control} \"${text}\", expected \"${${control}_${component}}\"")
            endif()
        endforeach()
    endif()
    set(failures ${failures} PARENT_SCOPE)
endfunction()

# norv_check_programs_have_no_run_path(DEB PACKAGE): no program of DEB
# (norv-trace) records a run path (RPATH or RUNPATH): in /usr/bin it finds
# the libraries where the loader looks (tools/CMakeLists.txt). lintian lets
# one relative to $ORIGIN pass, so the programs' dynamic sections are read
# here.
function(norv_check_programs_have_no_run_path deb package)
    set(root ${WORK_DIR}/files-${package})
    execute_process(COMMAND dpkg-deb --extract ${deb} ${root} COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB programs LIST_DIRECTORIES false ${root}/usr/bin/*)
    foreach(program IN LISTS programs)
        execute_process(COMMAND readelf --dynamic ${program}
            OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
        string(REGEX MATCH "\\((RPATH|RUNPATH)\\)[^\n]*" run_path "${dynamic}")
        if(run_path)
            file(RELATIVE_PATH name ${root} ${program})
            norv_fail("${package}: /${name} records a run path: ${run_path}")
        endif()
    endforeach()
    set(failures ${failures} PARENT_SCOPE)
endfunction()

set(WORK_DIR ${BUILD_DIR}/package-check)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(GLOB debs RELATIVE ${PACKAGE_DIR} ${PACKAGE_DIR}/*.deb)
set(expected_debs)
foreach(component IN LISTS NORV_COMPONENTS)
    set(package ${NORV_PACKAGE_${component}})
    set(deb_name ${package}_${VERSION}_${architecture}.deb)
    list(APPEND expected_debs ${deb_name})
    set(deb ${PACKAGE_DIR}/${deb_name})
    if(NOT EXISTS ${deb})
        norv_fail("${deb}: missing")
        continue()
    endif()

    norv_deb_entries(found ${deb})
    norv_expected_entries(expected ${component})
    if(NOT found STREQUAL expected)
        list(JOIN found "\n  " found)
        list(JOIN expected "\n  " expected)
        norv_fail("${package}: files differ\nfound:\n  ${found}\nexpected:\n  ${expected}")
    endif()

    execute_process(COMMAND dpkg-deb --field ${deb} Package Version Architecture Section
        OUTPUT_VARIABLE fields COMMAND_ERROR_IS_FATAL ANY)
    set(expected_fields "Package: ${package}\nVersion: ${VERSION}\n")
    string(APPEND expected_fields
        "Architecture: ${architecture}\nSection: ${section_${component}}\n")
    if(NOT fields STREQUAL expected_fields)
        norv_fail("${package}: fields\n${fields}expected\n${expected_fields}")
    endif()
    execute_process(COMMAND dpkg-deb --field ${deb} Depends
        OUTPUT_VARIABLE depends OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    norv_check_depends(${package} "${depends}" ${depends_${component}})
    norv_check_controls(${deb} ${package} ${component})
    norv_check_programs_have_no_run_path(${deb} ${package})
endforeach()

# The system's pkg-config file names its prefix, so that pkg-config leaves
# /usr/include and the multiarch library folder out of the flags.
set(dev_deb ${PACKAGE_DIR}/${NORV_PACKAGE_debugkit-dev}_${VERSION}_${architecture}.deb)
set(dev_root ${WORK_DIR}/${NORV_PACKAGE_debugkit-dev})
if(EXISTS ${dev_deb})
    execute_process(COMMAND dpkg-deb --extract ${dev_deb} ${dev_root} COMMAND_ERROR_IS_FATAL ANY)
    file(STRINGS ${dev_root}/usr/${LIBDIR}/pkgconfig/norv-debugkit.pc prefix_line REGEX "^prefix=")
    if(NOT prefix_line STREQUAL "prefix=/usr")
        norv_fail("norv-debugkit.pc: \"${prefix_line}\", expected \"prefix=/usr\"")
    endif()
endif()
list(SORT debs)
list(SORT expected_debs)
if(NOT debs STREQUAL expected_debs)
    list(JOIN debs " " found)
    list(JOIN expected_debs " " expected)
    norv_fail("${PACKAGE_DIR} holds ${found}; expected ${expected}")
endif()

list(TRANSFORM debs PREPEND ${PACKAGE_DIR}/)
# Every dependency that is not among the packages is one of this machine's,
# where dpkg-shlibdeps found the libraries: apt finds them all.
execute_process(COMMAND apt-get install --simulate ${debs}
    RESULT_VARIABLE result OUTPUT_VARIABLE simulation ERROR_VARIABLE simulation)
if(NOT result EQUAL 0)
    norv_fail("apt-get cannot install the packages together:\n${simulation}")
endif()

# lintian exits with 2 when it reports an error, and when it fails.
execute_process(COMMAND lintian ${debs}
    RESULT_VARIABLE result OUTPUT_VARIABLE lintian ERROR_VARIABLE lintian_errors)
message(STATUS "lintian:\n${lintian}")
string(REGEX MATCHALL "[^\n]+" lintian_lines "${lintian}")
set(lintian_errors_seen FALSE)
foreach(line IN LISTS lintian_lines)
    if(line MATCHES "^W: ([^ ]+: [^ ]+)")
        if(NOT CMAKE_MATCH_1 IN_LIST accepted_warnings)
            norv_fail("lintian: ${line}")
        endif()
    elseif(line MATCHES "^E: ")
        set(lintian_errors_seen TRUE)
        norv_fail("lintian: ${line}")
    elseif(NOT line MATCHES "^[IPXOCN]: ")
        norv_fail("lintian printed: ${line}")
    endif()
endforeach()
if(NOT (result EQUAL 0 OR (result EQUAL 2 AND lintian_errors_seen)))
    norv_fail("lintian failed (${result}): ${lintian_errors}")
endif()

if(failures)
    list(JOIN failures "\n" failures)
    message(FATAL_ERROR "${failures}")
endif()
list(LENGTH debs count)
message(STATUS "${count} Debian packages checked in ${PACKAGE_DIR}")
