import { describe, expect, it } from "vitest";
import { formatSql } from "../format";

describe("formatSql", () => {
  it.each<[string, string, string]>([
    [
      "clauses and a left join",
      "select * from a left join b on a.id = b.id where x = 1",
      "SELECT *\nFROM a\nLEFT JOIN b ON a.id = b.id\nWHERE x = 1",
    ],
    ["group and order by", "select a, count(*) from t group by a order by a desc", "SELECT a, COUNT(*)\nFROM t\nGROUP BY a\nORDER BY a DESC"],
    ["keywords inside strings stay", "select 'from where select' from t", "SELECT 'from where select'\nFROM t"],
    ["quoted identifiers stay", 'select "select" from "from"', 'SELECT "select"\nFROM "from"'],
    ["doubled quote inside a string", "select 'it''s from here' from t", "SELECT 'it''s from here'\nFROM t"],
    ["comments stay", "select 1 -- from where\nfrom t", "SELECT 1 -- from where\nFROM t"],
    ["block comment stays", "select /* and or */ 1 from t", "SELECT /* and or */ 1\nFROM t"],
    ["outer join keeps OUTER on the line before", "select * from a left outer join b on 1", "SELECT *\nFROM a LEFT OUTER\nJOIN b ON 1"],
    ["continuation lines are indented", "select a,\nb from t", "SELECT a,\n  b\nFROM t"],
    ["dollar-quoted body stays", "select $$ from x $$ from t", "SELECT $$ from x $$\nFROM t"],
    ["words that are not clauses keep their place", "select orders from t", "SELECT orders\nFROM t"],
  ])("%s", (_, input, expected) => {
    expect(formatSql(input)).toBe(expected);
  });

  it("leaves a blank text unchanged", () => {
    expect(formatSql("  \n ")).toBe("  \n ");
  });

  it("keeps line breaks inside a multi-line string", () => {
    expect(formatSql("insert into t values ('a\n  from b')")).toBe("INSERT INTO t\nVALUES ('a\n  from b')");
  });
});
