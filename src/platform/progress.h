#pragma once

// Progress that a caller may ask to be told of, before the report
// (report_format.h: kProgressVariable). Windows callers never ask.
namespace varnel::platform {

// The run has sent its last request.
void SayLastSend();

}  // namespace varnel::platform
