# The bundle's icon, made from the page's logo: the logo on the window's
# green, in a square with rounded corners, at each size the Finder and the
# Dock pick from, gathered into one .icns file. Run with cmake -P:
#   -DLOGO=logo.png -DOUT=Zentivarollo.icns -DWORK=folder
#   -DCONVERT=ImageMagick's convert -DPNG2ICNS=png2icns (icnsutils, libicns)
foreach(var LOGO OUT WORK CONVERT PNG2ICNS)
  if(NOT ${var})
    message(FATAL_ERROR "MacIcon.cmake: ${var} is not set")
  endif()
endforeach()
file(MAKE_DIRECTORY ${WORK})
set(images)
foreach(size 16 32 128 256 512)
  math(EXPR last "${size} - 1")
  math(EXPR radius "${size} * 9 / 40")
  math(EXPR logo "${size} * 7 / 8")
  set(image ${WORK}/icon_${size}.png)
  execute_process(
    COMMAND ${CONVERT} -size ${size}x${size} xc:none -fill "#225400" -draw
            "roundrectangle 0,0,${last},${last},${radius},${radius}" "(" ${LOGO} -trim +repage
            -resize ${logo}x${logo} ")" -gravity center -composite PNG32:${image}
    RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "MacIcon.cmake: ${CONVERT} could not make ${image}: ${err}")
  endif()
  list(APPEND images ${image})
endforeach()
# Written beside OUT and renamed over it: a failed run leaves no partial icon.
execute_process(COMMAND ${PNG2ICNS} ${OUT}.part ${images} RESULT_VARIABLE status
                OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  file(REMOVE ${OUT}.part)
  message(FATAL_ERROR "MacIcon.cmake: ${PNG2ICNS} could not make ${OUT}: ${err}")
endif()
file(RENAME ${OUT}.part ${OUT})
