#pragma once
// An export's frames and layers are megabytes each and come and go with every frame. Left to the C
// library's own thresholds, what one frame frees at the top of the heap is often handed back to the
// system, and the next frame faults it in again as fresh zeroed pages; on one processor that is a few
// hundred faults a frame. The first ExportMemory sets thresholds that keep such blocks in the heap
// for the rest of the process (the library's adaptive ones cannot be had back); each one gives what is
// free back to the system when it ends.

namespace tarvik::media {

class ExportMemory {
  public:
    ExportMemory();
    ~ExportMemory();
    ExportMemory(const ExportMemory&) = delete;
    ExportMemory& operator=(const ExportMemory&) = delete;
};

}  // namespace tarvik::media
