// The consumer's own failure report. It has the path and the guard that a
// header of the libraries has in their source tree, so the build shows that
// the libraries' installed headers neither take it for theirs nor hide it.
#ifndef BASE_FAILURE_H_
#define BASE_FAILURE_H_

#include <cstdio>

namespace consumer {

/// Prints the number of the failure that a library call raised.
inline void ReportFailure(int number) { std::printf("failure %d\n", number); }

}  // namespace consumer

#endif  // BASE_FAILURE_H_
