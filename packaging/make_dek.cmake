# Packs the kalvern/ folder in STAGE into DEK (a zip archive) and writes
# DEK.sha256 beside it: the digest alone, which is what Pd's package
# manager compares; and DEK.txt, a copy of OBJECTS: the package's objects,
# one a line, its name, a TAB and a one-line description, by which Pd's
# package manager finds the package.  With BUILD_DIR, STAGE is first laid
# out as `cmake --install` lays that build's folder out (the module without
# its debugging symbols).
#   cmake [-DBUILD_DIR=...] -DSTAGE=... -DDEK=... -DZIP=zip -DOBJECTS=...
#         -P make_dek.cmake
if(DEFINED BUILD_DIR)
  file(REMOVE_RECURSE "${STAGE}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${STAGE}"
            --component kalvern --strip
    OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "installing into ${STAGE} failed")
  endif()
endif()

# Sorted names, one fixed time, no extra attributes: the same files give
# the same package, byte for byte.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${STAGE}"
     "${STAGE}/kalvern/*")
list(SORT files)
execute_process(COMMAND touch -d "2026-01-01 00:00:00 UTC" ${files}
                WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE status)
file(REMOVE "${DEK}" "${DEK}.sha256" "${DEK}.txt")
if(status EQUAL 0)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC "${ZIP}" -q -X -D "${DEK}" ${files}
    WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE status)
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "packing ${DEK} failed")
endif()
file(SHA256 "${DEK}" digest)
file(WRITE "${DEK}.sha256" "${digest}\n")
configure_file("${OBJECTS}" "${DEK}.txt" COPYONLY)
