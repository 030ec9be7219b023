// Heap allocations made so far by this benchmark binary. Linking alloc_count.cpp
// (kinetra_bench ... COUNT_ALLOCATIONS) replaces the global operator new to count them.
#pragma once

long long HeapAllocations();
