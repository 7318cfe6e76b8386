# zelk-info.exe under Wine against the native zelk-info, on a WAV whose name no ANSI code page holds:
# both run in the file's directory on the same arguments, so their whole output (line ends aside)
# and their dumps must be the same.
#   -DEMULATOR=wine -DINFO=zelk-info.exe -DNATIVE_INFO=zelk-info -DWRITE_WAV=write_wav.exe -DWORK_DIR=dir
if(NOT NATIVE_INFO)
  message(FATAL_ERROR "no native zelk-info to compare with: configure with -DZELK_NATIVE_INFO=<path>")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${EMULATOR} ${WRITE_WAV} sample.wav WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "write_wav failed: ${rc}")
endif()
# Latin-1 letters (garbled by a UTF-8 decoding of ANSI text), then a check mark, Greek, Cyrillic and
# an ideograph that no single ANSI code page holds together, and a character above U+FFFF.
set(name "ünïcödé name ✓ Ωж鍵 🎹")
file(RENAME ${WORK_DIR}/sample.wav "${WORK_DIR}/${name}.wav")

# Each run: the options before --dump, joined by "|".
foreach(options "" "--float" "--flags|0x10000" "--flags|0x80000|--float")
  string(REPLACE "|" ";" args "${options}")
  string(REPLACE "|" " " shown "zelk-info ${options}")
  foreach(target native windows)
    if(target STREQUAL native)
      set(host ${NATIVE_INFO})
    else()
      # Wine hands a program its Unix arguments decoded in the locale's character set.
      set(host ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${EMULATOR} ${INFO})
    endif()
    execute_process(COMMAND ${host} ${args} --dump "${name} ${target}.raw" "${name}.wav"
      WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REPLACE "\r\n" "\n" out "${out}")
    string(FIND "${out}" "file:         ${name}.wav\n" at)
    if(NOT rc EQUAL 0 OR NOT at EQUAL 0)
      message(FATAL_ERROR "${target} ${shown} did not open \"${name}.wav\" (exit ${rc}):\n${out}${err}")
    endif()
    set(${target}_out "${out}")
  endforeach()
  if(NOT native_out STREQUAL windows_out)
    message(FATAL_ERROR "${shown}: native\n${native_out}\nWindows\n${windows_out}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK_DIR}/${name} native.raw"
    "${WORK_DIR}/${name} windows.raw" RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${shown}: the dumps differ")
  endif()
  file(SIZE "${WORK_DIR}/${name} windows.raw" size)
  if(size EQUAL 0)
    message(FATAL_ERROR "${shown}: empty dump")
  endif()
  message(STATUS "${shown}: same description and dump (${size} bytes)")
endforeach()
