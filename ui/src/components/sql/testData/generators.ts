import { faker } from "@faker-js/faker/locale/en";

// A generated value: text, a number, a boolean, or null when none came.
export type FakeValue = string | number | boolean | null;

export interface GeneratorChoice {
  label: string;
  // Absent for the two choices that leave the column out of the statement.
  make?: () => FakeValue;
}

export interface GeneratorGroup {
  heading: string;
  choices: GeneratorChoice[];
}

const iso = (d: Date) => d.toISOString();

export const GENERATOR_GROUPS: GeneratorGroup[] = [
  {
    heading: "Person",
    choices: [
      { label: "First Name", make: () => faker.person.firstName() },
      { label: "Last Name", make: () => faker.person.lastName() },
      { label: "Full Name", make: () => faker.person.fullName() },
      { label: "Gender", make: () => faker.person.sex() },
      { label: "Job Title", make: () => faker.person.jobTitle() },
    ],
  },
  {
    heading: "Internet",
    choices: [
      { label: "Email", make: () => faker.internet.email() },
      { label: "Username", make: () => faker.internet.username() },
      { label: "URL", make: () => faker.internet.url({ protocol: "https" }) },
      { label: "IP Address", make: () => faker.internet.ip() },
      { label: "Password", make: () => faker.internet.password() },
    ],
  },
  {
    heading: "Location",
    choices: [
      { label: "Street Address", make: () => faker.location.streetAddress() },
      { label: "City", make: () => faker.location.city() },
      { label: "State", make: () => faker.location.state() },
      { label: "Country", make: () => faker.location.country() },
      { label: "Zip Code", make: () => faker.location.zipCode() },
    ],
  },
  {
    heading: "Commerce",
    choices: [
      { label: "Product Name", make: () => faker.commerce.productName() },
      { label: "Price", make: () => faker.commerce.price({ dec: 2 }) },
      { label: "Department", make: () => faker.commerce.department() },
    ],
  },
  {
    heading: "Company",
    choices: [
      { label: "Company Name", make: () => faker.company.name() },
      { label: "Catch Phrase", make: () => faker.company.catchPhrase() },
    ],
  },
  {
    heading: "Lorem",
    choices: [
      { label: "Word", make: () => faker.lorem.word() },
      { label: "Words", make: () => faker.lorem.words() },
      { label: "Sentence", make: () => faker.lorem.sentence() },
      { label: "Paragraph", make: () => faker.lorem.paragraph() },
    ],
  },
  {
    heading: "Date",
    choices: [
      { label: "Past Date", make: () => iso(faker.date.past({ years: 1 })) },
      { label: "Future Date", make: () => iso(faker.date.future({ years: 1 })) },
      { label: "Recent Date", make: () => iso(faker.date.recent({ days: 1 })) },
    ],
  },
  {
    heading: "Number",
    choices: [
      { label: "Integer", make: () => faker.number.int({ min: 0, max: Number.MAX_SAFE_INTEGER }) },
      { label: "Float", make: () => faker.number.float({ min: 0, max: 1 }) },
      { label: "Binary", make: () => faker.string.binary({ length: { min: 4, max: 16 } }).replace(/^0b/, "") },
    ],
  },
  {
    heading: "Datatype",
    choices: [
      { label: "UUID", make: () => faker.string.uuid() },
      { label: "Boolean", make: () => faker.datatype.boolean() },
    ],
  },
  {
    heading: "Other",
    choices: [
      { label: "Phone Number", make: () => faker.phone.number() },
      { label: "Image URL", make: () => faker.image.url() },
      { label: "RGB Color", make: () => faker.color.rgb({ format: "hex", casing: "lower" }) },
      { label: "Skip (NULL)" },
      { label: "Auto Increment" },
    ],
  },
];

export const CHOICES: ReadonlyMap<string, GeneratorChoice> = new Map(
  GENERATOR_GROUPS.flatMap((g) => g.choices.map((c) => [c.label, c] as const)),
);

export const isActiveChoice = (label: string) => CHOICES.get(label)?.make !== undefined;

// One value; a generator that throws or gives nothing yields null.
export function generate(label: string): FakeValue {
  try {
    return CHOICES.get(label)?.make?.() ?? null;
  } catch {
    return null;
  }
}
