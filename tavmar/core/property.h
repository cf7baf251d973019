#ifndef TAVMAR_CORE_PROPERTY_H
#define TAVMAR_CORE_PROPERTY_H

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <tavmar/core/export.h>
#include <tavmar/util/huge_pages.h>

namespace tq {

// One named array of per-element values, of a value type known only at run time.
class TAV_CORE_EXPORT BasePropertyArray {
public:
    explicit BasePropertyArray(const std::string &name) : name_(name) {}
    virtual ~BasePropertyArray() = default;

    virtual void reserve(std::size_t n) = 0;
    virtual void resize(std::size_t n) = 0;
    virtual void shrink_to_fit() = 0;
    // Appends the default value.
    virtual void push_back() = 0;
    // Sets entry idx to the default value.
    virtual void reset(std::size_t idx) = 0;
    // data[to] = other.data[from]; false (nothing changed) when other holds another value type.
    virtual bool transfer(const BasePropertyArray &other, std::size_t from, std::size_t to) = 0;
    // Copies other's n entries over the last n entries of this array; false (nothing changed) when other
    // holds another value type or more entries than this array.
    virtual bool transfer(const BasePropertyArray &other) = 0;
    virtual void swap(std::size_t i0, std::size_t i1) = 0;
    virtual void copy(std::size_t from, std::size_t to) = 0;
    // New arrays owned by the caller: same name, default and entries / same name and default, no entries.
    virtual BasePropertyArray *clone() const = 0;
    virtual BasePropertyArray *empty_clone() const = 0;
    virtual const std::type_info &type() const = 0;

    const std::string &name() const { return name_; }

protected:
    std::string name_;
};

// A named array of T with a default value. For T = bool one bit per entry.
template <class T> class TAV_CORE_EXPORT PropertyArray : public BasePropertyArray {
public:
    using value_type = T;
    using vector_type = std::vector<T>;
    using reference = typename vector_type::reference;
    using const_reference = typename vector_type::const_reference;

    explicit PropertyArray(const std::string &name, T value = T()) : BasePropertyArray(name), value_(value) {}

    PropertyArray &operator=(const PropertyArray &other) {
        if (this != &other) {
            name_ = other.name_;
            data_ = other.data_;
            value_ = other.value_;
        }
        return *this;
    }

    void reserve(std::size_t n) override {
        if constexpr (std::is_same_v<T, bool>)
            data_.reserve(n);
        else
            reserve_on_huge_pages(data_, n);
    }
    void resize(std::size_t n) override { data_.resize(n, value_); }
    // An array that fits already is left as it is; another moves into a fitting one, advised onto huge
    // pages as reserve does.
    void shrink_to_fit() override {
        if constexpr (std::is_same_v<T, bool>) {
            data_.shrink_to_fit();
        } else if (data_.capacity() > data_.size()) {
            vector_type fitted;
            reserve_on_huge_pages(fitted, data_.size());
            fitted.assign(std::make_move_iterator(data_.begin()), std::make_move_iterator(data_.end()));
            data_.swap(fitted);
        }
    }
    void push_back() override { data_.push_back(value_); }
    void reset(std::size_t idx) override { data_[idx] = value_; }

    bool transfer(const BasePropertyArray &other, std::size_t from, std::size_t to) override {
        const auto *pa = dynamic_cast<const PropertyArray<T> *>(&other);
        if (pa == nullptr)
            return false;
        data_[to] = pa->data_[from];
        return true;
    }

    bool transfer(const BasePropertyArray &other) override {
        const auto *pa = dynamic_cast<const PropertyArray<T> *>(&other);
        if (pa == nullptr)
            return false;
        const std::size_t n = pa->data_.size();
        if (n > data_.size())
            return false;
        std::copy(pa->data_.begin(), pa->data_.end(), data_.end() - static_cast<std::ptrdiff_t>(n));
        return true;
    }

    void swap(std::size_t i0, std::size_t i1) override {
        T tmp = data_[i0];
        data_[i0] = data_[i1];
        data_[i1] = tmp;
    }
    void copy(std::size_t from, std::size_t to) override { data_[to] = data_[from]; }

    BasePropertyArray *clone() const override {
        auto *p = new PropertyArray<T>(name_, value_);
        p->data_ = data_;
        return p;
    }
    BasePropertyArray *empty_clone() const override { return new PropertyArray<T>(name_, value_); }
    const std::type_info &type() const override { return typeid(T); }

    vector_type &vector() { return data_; }
    const vector_type &vector() const { return data_; }
    const T &default_value() const { return value_; }

    // No index check.
    reference operator[](std::size_t i) { return data_[i]; }
    const_reference operator[](std::size_t i) const { return data_[i]; }

private:
    vector_type data_;
    T value_;
};

// A non-owning handle to a PropertyArray<T>; invalid (false) when null. Copies refer to the same array.
template <class T> class TAV_CORE_EXPORT Property {
public:
    using reference = typename PropertyArray<T>::reference;
    using const_reference = typename PropertyArray<T>::const_reference;

    Property(PropertyArray<T> *p = nullptr) : parray_(p) {}
    virtual ~Property() = default;
    Property(const Property &) = default;
    Property &operator=(const Property &) = default;

    void reset() { parray_ = nullptr; }
    operator bool() const { return parray_ != nullptr; }

    // No index check.
    virtual const_reference operator[](std::size_t i) const { return parray_->vector()[i]; }
    virtual reference operator[](std::size_t i) { return parray_->vector()[i]; }

    std::vector<T> &vector() { return parray_->vector(); }
    const std::vector<T> &vector() const { return parray_->vector(); }

    PropertyArray<T> &array() { return *parray_; }
    const PropertyArray<T> &array() const { return *parray_; }

    const std::string &name() const { return parray_->name(); }

private:
    PropertyArray<T> *parray_;
};

// The owned arrays of one element kind, all of `size()` entries.
class TAV_CORE_EXPORT PropertyContainer {
public:
    PropertyContainer() = default;
    PropertyContainer(const PropertyContainer &other) { *this = other; }
    virtual ~PropertyContainer() { clear(); }

    // Deep copy; no array is shared afterwards.
    PropertyContainer &operator=(const PropertyContainer &other) {
        if (this != &other) {
            clear();
            arrays_.reserve(other.arrays_.size());
            for (const BasePropertyArray *a : other.arrays_)
                arrays_.push_back(a->clone());
            size_ = other.size_;
        }
        return *this;
    }

    std::size_t size() const { return size_; }
    std::size_t n_properties() const { return arrays_.size(); }

    // The names in array order.
    std::vector<std::string> properties() const {
        std::vector<std::string> names;
        names.reserve(arrays_.size());
        for (const BasePropertyArray *a : arrays_)
            names.push_back(a->name());
        return names;
    }

    const std::vector<BasePropertyArray *> &arrays() const { return arrays_; }

    // Whether an array of that name exists, whatever its value type.
    bool exists(const std::string &name) const { return find(name) != arrays_.end(); }

    // A new array of `size()` default entries; invalid when the name exists under any type.
    template <class T> Property<T> add(const std::string &name, const T t = T()) {
        if (find(name) != arrays_.end())
            return Property<T>();
        auto *p = new PropertyArray<T>(name, t);
        p->resize(size_);
        arrays_.push_back(p);
        return Property<T>(p);
    }

    // The array of that name and exact value type; invalid otherwise.
    template <class T> Property<T> get(const std::string &name) const {
        const auto it = find(name);
        if (it == arrays_.end())
            return Property<T>();
        return Property<T>(dynamic_cast<PropertyArray<T> *>(*it));
    }

    // Invalid when the name exists under another value type.
    template <class T> Property<T> get_or_add(const std::string &name, const T t = T()) {
        Property<T> p = get<T>(name);
        if (!p)
            p = add<T>(name, t);
        return p;
    }

    // Deletes the array; the given handle becomes invalid (other copies dangle).
    template <class T> bool remove(Property<T> &h) {
        if (!h)
            return false;
        for (auto it = arrays_.begin(); it != arrays_.end(); ++it) {
            if (*it == &h.array()) {
                delete *it;
                arrays_.erase(it);
                h.reset();
                return true;
            }
        }
        return false;
    }

    bool remove(const std::string &name) {
        const auto it = find(name);
        if (it == arrays_.end())
            return false;
        delete *it;
        arrays_.erase(it);
        return true;
    }

    void clear() {
        for (BasePropertyArray *a : arrays_)
            delete a;
        arrays_.clear();
        size_ = 0;
    }

    void reserve(std::size_t n) const {
        for (BasePropertyArray *a : arrays_)
            a->reserve(n);
    }
    void resize(std::size_t n) {
        for (BasePropertyArray *a : arrays_)
            a->resize(n);
        size_ = n;
    }
    void shrink_to_fit() const {
        for (BasePropertyArray *a : arrays_)
            a->shrink_to_fit();
    }
    void push_back() {
        for (BasePropertyArray *a : arrays_)
            a->push_back();
        ++size_;
    }
    void swap(std::size_t i0, std::size_t i1) const {
        for (BasePropertyArray *a : arrays_)
            a->swap(i0, i1);
    }

    // Keeps the first n arrays and deletes the rest; the element count is not touched.
    void resize_property_array(std::size_t n) {
        if (n >= arrays_.size())
            return;
        for (std::size_t i = n; i < arrays_.size(); ++i)
            delete arrays_[i];
        arrays_.resize(n);
    }

    // For every array, the first array of other with the same name and value type copies its entries into
    // this array's tail (resize this container first). The element count is not touched.
    void transfer(const PropertyContainer &other) const {
        for (BasePropertyArray *a : arrays_) {
            for (const BasePropertyArray *b : other.arrays_) {
                if (a->name() == b->name() && a->type() == b->type()) {
                    a->transfer(*b);
                    break;
                }
            }
        }
    }

private:
    std::vector<BasePropertyArray *>::const_iterator find(const std::string &name) const {
        return std::find_if(arrays_.begin(), arrays_.end(),
                            [&name](const BasePropertyArray *a) { return a->name() == name; });
    }

    std::vector<BasePropertyArray *> arrays_;
    std::size_t size_ = 0;
};

} // namespace tq

#endif
