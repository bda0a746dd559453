# cmake -DFILE=<program> -DLIMIT=<bytes> -P check_size.cmake: fails unless FILE is smaller.
file(SIZE "${FILE}" size)
message(STATUS "${FILE}: ${size} bytes (limit: below ${LIMIT})")
if(NOT size LESS LIMIT)
  message(FATAL_ERROR "${FILE} is ${size} bytes, not below ${LIMIT}")
endif()
