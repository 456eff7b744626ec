#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstring>

/** A single-writer, single-reader ring of floats through which the audio thread hands samples or
    values to a display on another thread without locking. Holds at most capacity - 1 ready samples.

    Threads: writeTo on the one writing thread; readFrom, readToArray and readMostRecent on the one
    reading thread. setTotalSize (and readMostRecent when it has to grow the ring) must not overlap a
    write; their callers see to that. No operation but those two allocates. */
class LockFreeQueue : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<LockFreeQueue>;

    LockFreeQueue()                                 { setTotalSize (1000); }
    ~LockFreeQueue() override = default;

    /** Empties the queue and gives it room for size - 1 ready samples; sizes below 1 are ignored.
        Allocates. Not while a write may run. */
    void setTotalSize (int size)
    {
        if (size < 1)
            return;

        fifo.setTotalSize (size);

        if (allocated < size)
        {
            store.allocate ((size_t) size, true);
            allocated = size;
        }
        else
        {
            store.clear ((size_t) allocated);
        }

        // The store's length follows the capacity, so readMostRecent wraps where the writer does.
        storeLength = size;
        writePosition.store (0, std::memory_order_release);
    }

    int getTotalSize() const noexcept               { return fifo.getTotalSize(); }
    int getNumReady() const noexcept                { return fifo.getNumReady(); }

    /** Offers n samples; a block of capacity or more offers only its newest capacity - 1 samples.
        Whatever does not fit in the free space is dropped. Writer thread. */
    void writeTo (const float* samples, int n)
    {
        if (samples == nullptr || n <= 0)
            return;

        const auto capacity = fifo.getTotalSize();

        if (n >= capacity)
        {
            samples += n - (capacity - 1);
            n = capacity - 1;
        }

        int start1, size1, start2, size2;
        fifo.prepareToWrite (n, start1, size1, start2, size2);

        if (size1 > 0)
            std::memcpy (store + start1, samples, (size_t) size1 * sizeof (float));

        if (size2 > 0)
            std::memcpy (store + start2, samples + size1, (size_t) size2 * sizeof (float));

        const auto written = size1 + size2;
        fifo.finishedWrite (written);

        if (written > 0)
            writePosition.store ((size2 > 0 ? start2 + size2 : start1 + size1) % capacity,
                                 std::memory_order_release);
    }

    /** Copies up to n ready samples, oldest first, marks them read and returns how many there were.
        Reader thread. */
    int readFrom (float* destination, int n)
    {
        if (destination == nullptr || n <= 0)
            return 0;

        int start1, size1, start2, size2;
        fifo.prepareToRead (n, start1, size1, start2, size2);

        if (size1 > 0)
            std::memcpy (destination, store + start1, (size_t) size1 * sizeof (float));

        if (size2 > 0)
            std::memcpy (destination + size1, store + start2, (size_t) size2 * sizeof (float));

        fifo.finishedRead (size1 + size2);
        return size1 + size2;
    }

    /** Drains the queue into a display array used as a circular buffer, from startIndex on and
        wrapping to 0 at its end. When more samples wait than the array holds, the oldest are
        dropped unseen. With a maxCount of 0 or more, reads only the oldest maxCount (at most the
        array's length) and leaves the rest waiting, dropping nothing: readers that keep several
        queues in step read the same count from each. Returns the number copied; 0 for a negative
        start. Reader thread. */
    int readToArray (juce::Array<float>* display, int startIndex, int maxCount = -1)
    {
        if (display == nullptr || startIndex < 0)
            return 0;

        const auto length = display->size();
        auto ready = fifo.getNumReady();

        if (maxCount >= 0)
        {
            ready = juce::jmin (ready, maxCount, length);
        }
        else if (ready > length)
        {
            fifo.finishedRead (ready - length);
            ready = length;
        }

        if (ready == 0)
            return 0;

        // A start past the end (a caller that forgot to wrap) would write outside the array.
        auto index = startIndex % length;
        auto* out = display->getRawDataPointer();

        int start1, size1, start2, size2;
        fifo.prepareToRead (ready, start1, size1, start2, size2);

        const auto copy = [&] (int from, int count)
        {
            for (int i = 0; i < count; ++i)
            {
                out[index] = store[from + i];
                index = index + 1 == length ? 0 : index + 1;
            }
        };

        copy (start1, size1);
        copy (start2, size2);

        fifo.finishedRead (size1 + size2);
        return size1 + size2;
    }

    /** Copies the newest n samples (older slots count as whatever the ring held, zeros at first)
        and marks everything ready as read. Grows the ring, allocating, when it holds 2n or fewer
        samples. Reader thread. */
    void readMostRecent (float* destination, int n)
    {
        if (destination == nullptr || n <= 0)
            return;

        if (storeLength <= 2 * n)
            setTotalSize (2 * n + 1);

        const auto ready = fifo.getNumReady();
        const auto newestEnd = writePosition.load (std::memory_order_acquire);
        auto index = (storeLength - n + newestEnd) % storeLength;

        for (int i = 0; i < n; ++i)
        {
            destination[i] = store[index];
            index = index + 1 == storeLength ? 0 : index + 1;
        }

        fifo.finishedRead (ready);
    }

private:
    juce::AbstractFifo fifo { 1000 };
    juce::HeapBlock<float> store;
    int allocated = 0;
    int storeLength = 0;
    std::atomic<int> writePosition { 0 }; // one past the newest sample written

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LockFreeQueue)
};
