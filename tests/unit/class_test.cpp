/* Registration with the host, creation, and the record's layout. */
#include "session.h"

#include <cstddef>

// Defined in C in header_is_c.c. Fields 0, 1 and 2 select compareMode, liveArray and stepCosts;
// any other number gives the size of the record.
extern "C" size_t klvTestOffsetFromC(int field);

using Class = Session;

TEST_F(Class, RegistersOneClassWithBangAndTwoFloatMethods)
{
    const host::ClassRecord &c = host::loadModule();
    EXPECT_EQ(c.name, "kalvern");
    EXPECT_EQ(c.size, sizeof(t_kalvern));
    EXPECT_EQ(c.flags, CLASS_DEFAULT);
    EXPECT_EQ(c.destructor, nullptr);
    EXPECT_EQ(c.creationArgTypes,
              (std::vector<t_atomtype>{A_DEFFLOAT, A_DEFFLOAT}));
    EXPECT_EQ(c.bang, reinterpret_cast<t_method>(klv_onBangMsg));
    // An ASSERT, because the lines below index the vector and must not run on a shorter one.
    ASSERT_EQ(c.methods.size(), 2u);
    EXPECT_EQ(c.methods[0].selector, "ratio_A");
    EXPECT_EQ(c.methods[0].function, reinterpret_cast<t_method>(klv_onSet_A));
    EXPECT_EQ(c.methods[1].selector, "ratio_B");
    EXPECT_EQ(c.methods[1].function, reinterpret_cast<t_method>(klv_onSet_B));
    for (const host::Method &m : c.methods)
        EXPECT_EQ(m.argTypes, std::vector<t_atomtype>{A_DEFFLOAT});
}

TEST_F(Class, SetupAndCreationCallTheHostInOrder)
{
    kalvern_setup(); /* a second class in the stand-in: only the log counts */
    // The whole log is compared, so it must be empty when the test body starts, and an extra or
    // reordered host call fails the test.
    EXPECT_EQ(host::callLog(),
              (std::vector<std::string>{
                  "gensym kalvern", "class_new", "class_addbang",
                  "gensym ratio_A", "class_addmethod ratio_A", "gensym ratio_B",
                  "class_addmethod ratio_B"}));
    // Cleared so that the calls made by creation are compared on their own.
    host::callLog().clear();
    create();
    EXPECT_EQ(host::callLog(),
              (std::vector<std::string>{
                  "pd_new", "gensym ratio_A", "inlet_new float ratio_A",
                  "gensym ratio_B", "inlet_new float ratio_B"}));
}

// The raw bytes are checked in two stretches, from signal1 up to inlet_A and from liveArray to the
// end of the record. The inlet pointers are left out because creation sets them. Moving a member
// across these boundaries changes what is covered.
TEST_F(Class, NewObjectIsAllZeroWhateverItsCreationNumbers)
{
    for (const std::vector<float> &numbers :
         {std::vector<float>{}, {3}, {-1, 2.5f}})
    {
        t_kalvern *x = create(numbers);
        EXPECT_EQ(x->compareMode, 0);
        EXPECT_EQ(x->matchFound, 0);
        EXPECT_EQ(x->compareValue, 0.0f);
        EXPECT_NE(x->inlet_A, nullptr);
        EXPECT_NE(x->inlet_B, nullptr);
        const unsigned char *bytes =
            reinterpret_cast<const unsigned char *>(x->signal1);
        const unsigned char *end =
            reinterpret_cast<const unsigned char *>(&x->inlet_A);
        // ASSERT stops at the first nonzero byte instead of reporting thousands of them.
        for (; bytes < end; bytes++)
            ASSERT_EQ(*bytes, 0);
        const unsigned char *arrays =
            reinterpret_cast<const unsigned char *>(x->liveArray);
        const unsigned char *recordEnd =
            reinterpret_cast<const unsigned char *>(x + 1);
        for (; arrays < recordEnd; arrays++)
            ASSERT_EQ(*arrays, 0);
        EXPECT_TRUE(host::console().empty());
    }
}

TEST_F(Class, InletsForwardNumbersAsTheNamedMessages)
{
    t_kalvern *x = create();
    const std::vector<host::Inlet> &inlets = host::inletsOf(x);
    ASSERT_EQ(inlets.size(), 2u);
    EXPECT_EQ(inlets[0].accepts, "float");
    EXPECT_EQ(inlets[0].forwardAs, "ratio_A");
    EXPECT_EQ(inlets[1].accepts, "float");
    EXPECT_EQ(inlets[1].forwardAs, "ratio_B");
    // Both inlets point back at the object itself, so a float arrives there as a ratio_A or
    // ratio_B message.
    for (const host::Inlet &inlet : inlets)
        EXPECT_EQ(inlet.destination, &x->x_obj.ob_pd);
    // Inlets count from 1 here, and 1 is the object's own; the two created ones are 2 and 3.
    EXPECT_FALSE(host::inletFloat(x, 1, 3.0f)) << "no plain number method";
}

// An offset shifts when anything declared before the member differs in size or alignment, so three
// offsets and the total size cover long stretches of the record without naming each member.
TEST_F(Class, RecordLayoutIsTheSameInC)
{
    EXPECT_EQ(klvTestOffsetFromC(0), offsetof(t_kalvern, compareMode));
    EXPECT_EQ(klvTestOffsetFromC(1), offsetof(t_kalvern, liveArray));
    EXPECT_EQ(klvTestOffsetFromC(2), offsetof(t_kalvern, stepCosts));
    EXPECT_EQ(klvTestOffsetFromC(3), sizeof(t_kalvern));
}
