# ZINTRA_SANITIZE: "" (none), "address,undefined" or "thread".
set(ZINTRA_SANITIZE "" CACHE STRING "Sanitizers to build with")
if(ZINTRA_SANITIZE)
  add_compile_options(-fsanitize=${ZINTRA_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${ZINTRA_SANITIZE})
  if(ZINTRA_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()
