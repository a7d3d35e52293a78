// Stand-in for the blocks runtime header of libobjc2, which GNUstep's headers
// include; Debian's GNUstep is built on GCC's runtime, which has none.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
void* _Block_copy(const void* block);
void _Block_release(const void* block);
#ifdef __cplusplus
}
#endif

#define Block_copy(block) ((__typeof(block))_Block_copy((const void*)(block)))
#define Block_release(block) _Block_release((const void*)(block))
