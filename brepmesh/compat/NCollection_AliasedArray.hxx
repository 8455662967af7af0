// Debian's Open CASCADE 7.6 development package lacks this header, which its
// Poly_ArrayOfNodes.hxx and Poly_ArrayOfUVNodes.hxx include (so every header
// of the topology reaches it). This stands in for it: an array of elements of
// a fixed byte stride, with the members and inline accessors those headers
// use, laid out as the installed libraries expect (data, stride, size, owner
// flag). The build uses it only when the system lacks the header, and the
// meshing tests check node positions read through it against known shapes.
#ifndef _NCollection_AliasedArray_HeaderFile
#define _NCollection_AliasedArray_HeaderFile

#include <Standard.hxx>
#include <Standard_OutOfRange.hxx>
#include <Standard_TypeDef.hxx>

#include <cstddef>
#include <cstring>

template <int MyAlignSize = 16>
class NCollection_AliasedArray {
 public:
  DEFINE_STANDARD_ALLOC

  explicit NCollection_AliasedArray(Standard_Integer theStride) : myStride(theStride) {}

  NCollection_AliasedArray(Standard_Integer theStride, Standard_Integer theLength)
      : myStride(theStride), mySize(theLength) {
    if (theLength > 0) {
      myData = static_cast<Standard_Byte*>(
          Standard::AllocateAligned(std::size_t(myStride) * std::size_t(theLength), MyAlignSize));
      myDeletable = true;
    }
  }

  template <typename T>
  NCollection_AliasedArray(const T& theBegin, Standard_Integer theLength)
      : myData(reinterpret_cast<Standard_Byte*>(const_cast<T*>(&theBegin))),
        myStride(Standard_Integer(sizeof(T))),
        mySize(theLength) {}

  NCollection_AliasedArray(NCollection_AliasedArray&& theOther) noexcept
      : myData(theOther.myData),
        myStride(theOther.myStride),
        mySize(theOther.mySize),
        myDeletable(theOther.myDeletable) {
    theOther.myData = nullptr;
    theOther.mySize = 0;
    theOther.myDeletable = false;
  }

  NCollection_AliasedArray(const NCollection_AliasedArray&) = delete;
  NCollection_AliasedArray& operator=(const NCollection_AliasedArray&) = delete;

  ~NCollection_AliasedArray() {
    if (myDeletable) Standard::FreeAligned(myData);
  }

  Standard_Integer Stride() const { return myStride; }
  Standard_Integer Size() const { return mySize; }
  Standard_Integer Length() const { return mySize; }
  Standard_Boolean IsEmpty() const { return mySize == 0; }
  Standard_Integer Lower() const { return 0; }
  Standard_Integer Upper() const { return mySize - 1; }
  Standard_Boolean IsDeletable() const { return myDeletable; }
  Standard_Boolean IsAllocated() const { return myDeletable; }
  const Standard_Byte* RawData() const { return myData; }

  NCollection_AliasedArray& Move(NCollection_AliasedArray& theOther) {
    if (&theOther == this) return *this;
    if (myDeletable) Standard::FreeAligned(myData);
    myData = theOther.myData;
    myStride = theOther.myStride;
    mySize = theOther.mySize;
    myDeletable = theOther.myDeletable;
    theOther.myData = nullptr;
    theOther.mySize = 0;
    theOther.myDeletable = false;
    return *this;
  }

  const Standard_Byte* value(Standard_Integer theIndex) const {
    Standard_OutOfRange_Raise_if(theIndex < 0 || theIndex >= mySize, "NCollection_AliasedArray: index out of range");
    return myData + std::size_t(myStride) * std::size_t(theIndex);
  }
  Standard_Byte* changeValue(Standard_Integer theIndex) {
    Standard_OutOfRange_Raise_if(theIndex < 0 || theIndex >= mySize, "NCollection_AliasedArray: index out of range");
    return myData + std::size_t(myStride) * std::size_t(theIndex);
  }

  template <typename T>
  const T& Value(Standard_Integer theIndex) const {
    return *reinterpret_cast<const T*>(value(theIndex));
  }
  template <typename T>
  T& ChangeValue(Standard_Integer theIndex) {
    return *reinterpret_cast<T*>(changeValue(theIndex));
  }

 protected:
  Standard_Byte* myData = nullptr;
  Standard_Integer myStride = 0;
  Standard_Integer mySize = 0;
  Standard_Boolean myDeletable = false;
};

#endif
