# cmake -P: installs BUILD_DIR into WORK_DIR/prefix (libraries in LIBDIR under it) and builds tests/c_host.c against it both ways.
cmake_minimum_required(VERSION 3.20)
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " shown "${ARGN}")
    message(FATAL_ERROR "${shown}\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

set(config_args)
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} ${config_args})

set(libdir ${prefix}/${LIBDIR})
foreach(f include/zelk.h bin/zelk-info)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
foreach(f libzelk.so libzelk.so.1 libzelk.so.1.0 libzelk-wmvcore.so pkgconfig/zelk.pc
    cmake/zelk/zelkConfig.cmake cmake/zelk/zelkConfigVersion.cmake)
  if(NOT EXISTS ${libdir}/${f})
    message(FATAL_ERROR "not installed: ${libdir}/${f}")
  endif()
endforeach()

# pkg-config, as a Makefile would use it; the run path lets the host find the library where it lies.
set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
run(pkg-config --cflags zelk)
string(STRIP "${out}" cflags)
run(pkg-config --libs zelk)
string(STRIP "${out}" libs)
run(pkg-config --variable=libdir zelk)
string(STRIP "${out}" pc_libdir)
separate_arguments(cflags UNIX_COMMAND "${cflags}")
separate_arguments(libs UNIX_COMMAND "${libs}")
run(${C_COMPILER} ${cflags} ${SOURCE_DIR}/tests/c_host.c -o ${WORK_DIR}/pkg-config-host ${libs}
  -Wl,-rpath,${pc_libdir})
run(${WORK_DIR}/pkg-config-host ${WORK_DIR}/pkg-config-host.raw)

# find_package(zelk) and zelk::zelk.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install -B ${WORK_DIR}/cmake-host -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_C_COMPILER=${C_COMPILER} -DHOST_SOURCE=${SOURCE_DIR}/tests/c_host.c)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-host)
run(${WORK_DIR}/cmake-host/c_host ${WORK_DIR}/cmake-host.raw)

# The installed zelk-info opens a media file: the runtime module is found beside the library.
find_program(FFMPEG ffmpeg)
if(FFMPEG)
  run(${FFMPEG} -loglevel error -nostdin -y -f lavfi -i sine=frequency=441:sample_rate=44100:duration=1
    -c:a wmav2 ${WORK_DIR}/sample.wma)
  run(${prefix}/bin/zelk-info ${WORK_DIR}/sample.wma)
  if(NOT out MATCHES "format: *Windows Media / ")
    message(FATAL_ERROR "installed zelk-info did not read the media file:\n${out}")
  endif()
endif()
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "installed tree: pkg-config and find_package hosts ran")
