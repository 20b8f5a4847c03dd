<template>
  <div>
    <el-table :data="tableData" row-key="ID" @selection-change="(rows) => (selected = rows)">
      <el-table-column type="selection" width="55" />
{{#fields}}
      <el-table-column label="{{{fieldDescHtml}}}" prop="{{{fieldJson}}}"{{#sort}} sortable{{/sort}} />
{{/fields}}
      <el-table-column label="操作">
        <template #default="scope">
          <el-button type="primary" link @click="remove(scope.row)">删除</el-button>
        </template>
      </el-table-column>
    </el-table>
    <el-button :disabled="!selected.length" @click="removeSelected">删除所选</el-button>
    <el-pagination v-model:current-page="page" v-model:page-size="pageSize" :total="total" @current-change="load" />
  </div>
</template>

<script setup>
import { ref } from 'vue'
import { get{{{structName}}}List, delete{{{structName}}}, delete{{{structName}}}ByIds } from '@/api/{{{packageName}}}'

const tableData = ref([])
const selected = ref([])
const page = ref(1)
const pageSize = ref(10)
const total = ref(0)

const load = async () => {
  const res = await get{{{structName}}}List({ page: page.value, pageSize: pageSize.value })
  if (res.code !== 0) return
  tableData.value = res.data.list
  total.value = res.data.total
}
load()

const remove = async (row) => {
  const res = await delete{{{structName}}}({ ID: row.ID })
  if (res.code === 0) load()
}
const removeSelected = async () => {
  const res = await delete{{{structName}}}ByIds({ ids: selected.value.map((row) => row.ID) })
  if (res.code === 0) load()
}
</script>
